// CKVBExcelIterator (coclass KVBExcelIterator, "Excel Iterator"): walks the rows of one worksheet of a
// workbook and repeats the components under it once for every row, the row's cells in the variables of
// its "Variables" lines (the n-th line receives the n-th column of the range).
//
// Settings: the descriptor's String (the workbook path, with "<%name%>" placeholders filled by
// KVBExcelWorkbookPath), "Sheet" (zero-based), "SheetRange" (used with flag 0x10), "SheetAction" (the
// zero-based condition column), "Variables", "Equal" (with placeholders, expanded at every step),
// "CacheEnable", "CacheSession", and Number (receives the step number from 1). Flags: the condition in bits
// 0-3 (0 empty, 1 not empty, 2 equal, 3 not equal), 0x10 range, 0x20 where.
//
// The walk covers the rows of the range that hold data: the smaller of the range's rows and the rows up
// to the sheet's last used one. The fragment calls Start2 once and Next after every pass; every call
// that delivers no row (the end of the rows, no sheet, a failure, no walk) empties the first variable,
// which ends the script's loop, and lets the workbook go. A workbook that cannot be opened or read is one
// error line naming it and its reason, and counts as a failed component.
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/IteratorImpl.h"
#include "framework/registration/Categories.h"
#include "zintar/ExcelCacheItemInterface.h"
#include "zintar/ExcelDriver.h"
#include "zintar/ExcelSheetAccess.h"

#include <optional>
#include <string>
#include <vector>

inline constexpr CLSID CLSID_KVBExcelIterator = MakeGuid("A0BA9214-1F22-4C69-8E8D-174CFE0A35C2");

inline constexpr KVBComponentRegistration KVBExcelIteratorRegistration{
    "Components.KVBExcelIterator.1", "Components.KVBExcelIterator", "KVBExcelIterator Class",
    KVBCategoryIterators, "ExcelIterator"};

inline constexpr int IDI_KVB_EXCEL_ITERATOR = 295;

struct KVBExcelIteratorFlags {
    static constexpr LONG kConditionMask = 0xF;
    static constexpr LONG kRange = 0x10;
    static constexpr LONG kWhere = 0x20;
};

class CKVBExcelIterator final
    : public CKVBIteratorImpl<CKVBExcelIterator, CLSID_KVBExcelIterator, IDI_KVB_EXCEL_ITERATOR,
                              KVBCommandId(KVBCommandGroup::Iterators, 5), KVBExcelIteratorRegistration> {
public:
    static constexpr const char* helpPage = "ExcelIterator";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    // The sheet of the General page and the caching page; the settings are written back after OK.
    HRESULT Configure(IUnknown* context, LONG* flags) override;
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT Start(BSTR, IDispatch*, IDispatch*, LONG* result) override;
    // The data argument is not used: the message for the cache comes through put_Message.
    HRESULT Start2(IDispatch* data, IDispatch* variable, IDispatch* number, LONG* result) override;
    HRESULT AddVariable(BSTR name, IDispatch* variable, LONG* result) override;
    HRESULT Next(LONG* result) override;
    // The lines of "Variables", empty ones included, then Number when not empty.
    HRESULT GetVariableCount(LONG* count) override;
    // The text search of the iterator layer; never reached, Start2 and Next read rows instead.
    bool Find(const char*, const char*) { return false; }

private:
    // One pass: the next row that passes the condition into the variables. Without one the walk ends.
    bool Step();
    bool ReadRow(int32_t row, int32_t n);
    void EndWalk();
    void EmptyFirstVariable();
    void TraceFailure(const vlm::ComError& error);
    // An error line under the component's title, to the debugger and the host's log, and a failed
    // component: the walk ends without its rows, and the message must not pass for processed.
    void Fail(const std::string& text);

    KVBVariableTree variables_;
    std::vector<std::string> columns_;
    ComPtr<IDispatch> firstVariable_;
    ComPtr<IDispatch> iterationVariable_;
    LONG iteration_ = 0;
    int32_t currentRow_ = 0;
    CKVBExcelDriver range_;
    // range_'s geometry, taken at the walk's first step: its address alone fixes it.
    std::optional<KVBExcelRangeShape> geometry_;
    ComPtr<IKVBExcelCacheItem> item_;
    // The workbook path and sheet item_ was opened for.
    std::string itemPath_;
    LONG itemSheet_ = 0;
};
