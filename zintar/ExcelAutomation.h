// The spreadsheet application's members that this library calls, one function each, over a
// CKVBExcelDriver. A member reached by name looks its DISPID up on its first call and keeps it for
// every later call on any object; a name the object did not know is looked up again next time. The
// members with a fixed DISPID never look a name up. Every failure throws vlm::ComError.
#pragma once

#include "zintar/ExcelDriver.h"

#include <string>

// Starts a new instance of the application ("Excel.Application") in an empty driver. When that
// fails it shows "Excel Application CreateDispatch failed." and leaves the driver empty.
void KVBExcelAttach(CKVBExcelDriver& application);

// By name.
CKVBExcelDriver KVBExcelWorkbooks(const CKVBExcelDriver& application);
void KVBExcelQuit(const CKVBExcelDriver& application);
CKVBExcelDriver KVBExcelCells(const CKVBExcelDriver& sheet);
CKVBExcelDriver KVBExcelRange(const CKVBExcelDriver& sheet, const vlm::Variant& first,
                              const vlm::Variant& last);
void KVBExcelClose(const CKVBExcelDriver& workbook, const vlm::Variant& saveChanges,
                   const vlm::Variant& fileName, const vlm::Variant& routeWorkbook);
void KVBExcelSave(const CKVBExcelDriver& workbook);
void KVBExcelPutSaved(const CKVBExcelDriver& workbook, bool saved);
// path in the ANSI code page; the workbook goes on under that name.
void KVBExcelSaveAs(const CKVBExcelDriver& workbook, const std::string& path);
// The workbook's path, in the ANSI code page.
std::string KVBExcelFullName(const CKVBExcelDriver& workbook);
CKVBExcelDriver KVBExcelSheets(const CKVBExcelDriver& workbook);
// path in the ANSI code page; Excel's twelve further parameters are passed as missing.
CKVBExcelDriver KVBExcelOpen(const CKVBExcelDriver& workbooks, const std::string& path);
// A new workbook of no template.
CKVBExcelDriver KVBExcelAdd(const CKVBExcelDriver& workbooks);
CKVBExcelDriver KVBExcelColumns(const CKVBExcelDriver& range);
int32_t KVBExcelCount(const CKVBExcelDriver& collection);
vlm::Variant KVBExcelItem(const CKVBExcelDriver& range, const vlm::Variant& row, const vlm::Variant& column);
int32_t KVBExcelRow(const CKVBExcelDriver& range);
int32_t KVBExcelColumn(const CKVBExcelDriver& range);
CKVBExcelDriver KVBExcelRows(const CKVBExcelDriver& range);
CKVBExcelDriver KVBExcelSpecialCells(const CKVBExcelDriver& range, int32_t type, const vlm::Variant& value);
vlm::Variant KVBExcelValue(const CKVBExcelDriver& range);

// By fixed DISPID.
vlm::Variant KVBExcelGetValue2(const CKVBExcelDriver& range);
void KVBExcelPutValue2(const CKVBExcelDriver& range, const vlm::Variant& value);
int32_t KVBExcelCountById(const CKVBExcelDriver& collection);
CKVBExcelDriver KVBExcelItemById(const CKVBExcelDriver& collection, const vlm::Variant& index);
// In the ANSI code page.
std::string KVBExcelName(const CKVBExcelDriver& object);
