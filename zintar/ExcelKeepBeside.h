// Where a workbook's rows not saved go when its save failed at a close no caller waits for (a cache letting
// its item go, the worker's stop): a new workbook beside it, "NAME.unsaved-N.EXT", N the first number no
// file has, holding those rows alone from its first row on, so nothing the run wrote is lost with the
// workbook that could not be saved and nothing saved before is there twice. Rows of two sheets go to two
// files. Only the values are kept (a date as its serial number).
#pragma once

#include "zintar/ExcelDriver.h"
#include "zintar/ExcelUnsavedWrites.h"

#include <string>

// Writes the rows (zero-based sheet index, sheet row) of workbook through application; the workbook is left
// as it was. Answers the sentences that end the failure's line: which rows are kept where, or why they
// could not be.
std::string KVBExcelKeepBeside(const CKVBExcelDriver& application, const CKVBExcelDriver& workbook,
                               const decltype(KVBExcelUnsavedWrites::rows)& rows);
