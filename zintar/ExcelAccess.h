// CKVBExcelAccess (coclass KVBExcelAccess, "Excel Access"): moves data between one worksheet of a
// workbook and the rule's script variables, the n-th line of "Variables" bound to the n-th column of
// the range.
//
// Settings: the descriptor's String (the workbook path, with "<%name%>" placeholders filled by
// KVBExcelWorkbookPath), CustomString (the range text, used with flag 0x20), "Sheet" (zero-based),
// "SheetAction" (the zero-based condition column), "Variables", "Equal" (with placeholders), "CacheEnable"
// and "CacheSession". Flags: the action in bits 0-3 (0 read, 1 append, 2 replace, 3 replace or append), 0x10
// combine, 0x20 range, 0x40 where, the condition in bits 16-19 (0 empty, 1 not empty, 2 equal, 3 not equal).
//
// Rows are counted within the range: a sheet row (the last used one) is turned into a row of the range,
// and a write that would fall outside the range writes nothing and fails the run.
//
// Every failed run logs why under the RenderTitle: also a read (without combine) that finds no row, a
// replace that finds none, and a replace without its condition (flag 0x40).
#pragma once

#include "framework/layers/CommandIds.h"
#include "framework/layers/ProcessorImpl.h"
#include "framework/registration/Categories.h"
#include "zintar/ExcelCacheItemInterface.h"
#include "zintar/ExcelDriver.h"
#include "zintar/ExcelSavedRows.h"
#include "zintar/ExcelSheetAccess.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

inline constexpr CLSID CLSID_KVBExcelAccess = MakeGuid("5792ED63-5780-4C86-BAAA-F91CA1D238D6");

inline constexpr KVBComponentRegistration KVBExcelAccessRegistration{
    "Components.KVBExcelAccess.1", "Components.KVBExcelAccess", "KVBExcelAccess Class", KVBCategoryProcessors,
    "ExcelAccess"};

inline constexpr int IDI_KVB_EXCEL_ACCESS = 296;

enum class KVBExcelAction : LONG { Read = 0, Append = 1, Replace = 2, ReplaceOrAppend = 3 };

struct KVBExcelAccessFlags {
    static constexpr LONG kActionMask = 0xF;
    static constexpr LONG kCombine = 0x10;
    static constexpr LONG kRange = 0x20;
    static constexpr LONG kWhere = 0x40;
    static constexpr int kConditionShift = 16;
};

class CKVBExcelAccess final
    : public CKVBProcessorVariableImpl2<CKVBExcelAccess, CLSID_KVBExcelAccess, IDI_KVB_EXCEL_ACCESS,
                                        KVBCommandId(KVBCommandGroup::Processors, 16),
                                        KVBExcelAccessRegistration> {
public:
    static constexpr const char* helpPage = "ExcelAccess";

    HRESULT SetupDescriptor(IKVBComponent* descriptor);
    // The sheet of the General page and the caching page; the settings are written back after OK.
    HRESULT Configure(IUnknown* context, LONG* flags) override;
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG mask) override;
    HRESULT Close() override { return S_OK; }
    // The lines of "Variables", empty ones included.
    HRESULT GetVariableCount(LONG* count) override;

    // The clock the cached saves are timed by: the steady clock unless a test hands in its own.
    using Clock = std::chrono::steady_clock::time_point (*)();
    void SetClock(Clock clock) { clock_ = clock; }

private:
    // The settings as the descriptor held them when the script was made: a rule's settings do not change
    // while its script runs, so no message reads them again.
    struct Settings {
        LONG flags = 0;
        LONG sheet = 0;
        int32_t conditionColumn = 1;
        std::string equal;
        bool cacheEnable = false;
        bool cacheSession = false;
        std::string rangeText;
        CKVBExcelPathSetting path;
    };
    void ReadSettings();

    bool Run() override;
    struct RunState;
    bool RunAction(RunState& run);
    bool Read(RunState& run);
    bool Write(RunState& run, int32_t row);
    // A replace run without its condition: logged, and nothing is written.
    bool NoCondition();
    // The cells of the variables' columns, and those of the condition column.
    static CKVBExcelBlockReader DataCells(RunState& run);
    static CKVBExcelBlockReader ConditionCells(RunState& run);
    static bool Matches(RunState& run, CKVBExcelBlockReader& conditionCells, int32_t row);
    void ReadRow(CKVBExcelBlockReader& cells, int32_t row, int32_t n, std::vector<std::string>* combined,
                 int rowsCombined);
    void StoreVariable(std::size_t column, const vlm::Variant& value, const std::string& text);
    // A cached workbook is saved after its first write and then at most once per interval, so a process
    // killed mid-session loses no more than the rows of the last interval; the sheet row written stays
    // noted until a save (ExcelUnsavedWrites.h). Throws ComError when the save fails.
    void SaveCachedNowAndThen(IKVBExcelCacheItem* item, const std::string& path, LONG sheet, int32_t row);
    // Without a cache each message reads the workbook anew: the rows saved to it before that another
    // program's save replaced are logged, and count as a failed component (ExcelSavedRows.h); rows found
    // in another sheet of the workbook (item's), after another program added or moved a sheet, are a
    // warning that names that sheet and the one the Sheet index names now.
    void CheckSavedRows(const KVBExcelRowsPlace& place, const CKVBExcelDriver& sheet,
                        IKVBExcelCacheItem* item, bool writes);
    // An error line under the component's title, to the debugger and the host's log.
    void LogFailure(const std::string& text);

    // The variable names in column order.
    std::vector<std::string> columns_;
    std::optional<Settings> settings_;
    CKVBExcelItemKey itemKey_;
    // The geometry of the chosen range on the workbook and sheet of itemKey_: the range's address alone
    // fixes it, so only the last used row is asked for each message.
    std::optional<KVBExcelRangeShape> geometry_;
    Clock clock_ = &std::chrono::steady_clock::now;
    std::optional<std::chrono::steady_clock::time_point> lastCachedSave_;
};
