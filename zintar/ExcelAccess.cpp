/*
 * Runs an Excel action for a rule, copying cells of a worksheet range into script variables or the
 * variables into a row of that range. GenerateScript gathers the variables and column names and
 * takes a snapshot of the settings, from which Run works for each message. Run opens the workbook,
 * measures the range, hands a RunState to RunAction and then sees to saving. A cached workbook
 * stays open and is saved at intervals, while one without a cache is saved as it is closed, and
 * its written row is remembered after that. Errors from Excel arrive in Run as ComError, which
 * fails the run and drops the item.
 */
#include "zintar/ExcelAccess.h"

#include "framework/host/DebugOutput.h"
#include "framework/layers/DescriptorText.h"
#include "framework/text/BstrText.h"
#include "framework/text/VariableLines.h"
#include "framework/variables/ValueExchange.h"
#include "platform/win32/FailureTally.h"
#include "zintar/ExcelAutomation.h"
#include "zintar/ExcelEnvironment.h"
#include "zintar/ExcelSavedRows.h"
#include "zintar/ExcelSheetAccess.h"
#include "zintar/ExcelUnsavedWrites.h"

namespace {

// A cached workbook is saved after its first write, then at most this often; VELMORA_EXCEL_SAVE_INTERVAL_S
// sets it (tests that must know which write a save follows: a long one).
constexpr std::chrono::seconds kDefaultCachedSaveInterval{5};
// A longer interval asked for is taken for a mistake: the default applies.
constexpr unsigned long kMaxCachedSaveIntervalSeconds = 86400;

std::chrono::seconds CachedSaveInterval() {
    // A static local, so the environment is read at the first call and a later change to the
    // variable has no effect in this process.
    static const std::chrono::seconds interval(KVBExcelEnvironmentNumber(
        "VELMORA_EXCEL_SAVE_INTERVAL_S", kDefaultCachedSaveInterval.count(), kMaxCachedSaveIntervalSeconds));
    return interval;
}

} // namespace

// What one message's run needs, made afresh in Run and passed down to the actions. Its two drivers
// hold Excel objects, and Run releases them before it closes the workbook.
struct CKVBExcelAccess::RunState {
    LONG action = 0;
    bool combine = false;
    bool where = false;
    LONG condition = 0;
    // One-based and counted within the range, not the sheet.
    int32_t conditionColumn = 1;
    std::string equal;
    CKVBExcelDriver sheet;
    CKVBExcelDriver range;
    // The kept geometry of the range, with the last used row filled in anew for each message.
    KVBExcelRangeShape shape;
    // The variables in use: the smaller of the variable count and the range's columns.
    int32_t n = 0;
    // The sheet row written, once one is.
    int32_t writtenRow = 0;
};

HRESULT CKVBExcelAccess::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Excel Access", "ExcelAccess", KVBCategoryProcessors, 1, 0);
}

// Reads the descriptor itself and not the snapshot in settings_, so the count follows edits made
// since the last script. The caller may pass null to refresh the names alone.
HRESULT CKVBExcelAccess::GetVariableCount(LONG* count) {
    variableNames_ =
        KVBSplitVariableLines(KVBExcelCustomText(Descriptor(), "Variables"), kKVBExcelVariableLine);
    if (count)
        *count = static_cast<LONG>(variableNames_.size());
    return S_OK;
}

HRESULT CKVBExcelAccess::GenerateScript(IKVBScriptEngine* engine, LONG) {
    // Cleared before the descriptor is checked, so a failed call leaves no names of an earlier
    // script behind.
    variables_.RemoveAll();
    columns_.clear();
    if (!Descriptor())
        return E_POINTER;
    // The path and the compare text may contain placeholders, which Run fills from variables_ for
    // each message. Their names must therefore be collected here along with the bound columns.
    KVBCollectVariables(KVBDescriptorText(Descriptor(), &IKVBComponent::get_String).c_str(), variables_);
    KVBCollectVariables(KVBExcelCustomText(Descriptor(), "Equal").c_str(), variables_);
    for (const std::string& line :
         KVBSplitVariableLines(KVBExcelCustomText(Descriptor(), "Variables"), kKVBExcelVariableLine)) {
        variables_.Insert(line.c_str(), nullptr);
        // The position in columns_ is the binding: index 0 belongs to column 1 of the range. Lines
        // are therefore kept in order, repeated names included.
        columns_.push_back(line);
    }
    ReadSettings();
    // Run takes the cache store from the message, so the script has to pass the message when
    // caching is on.
    return WriteProcessorScript(engine,
                                settings_->cacheEnable ? MessageArgument::Set : MessageArgument::None);
}

// Needs a descriptor: both callers check for null first. The values are gathered in a local and
// moved over at the end, so settings_ is not left half filled if a step throws.
void CKVBExcelAccess::ReadSettings() {
    IKVBComponent* descriptor = Descriptor();
    Settings settings;
    descriptor->get_Flags(&settings.flags);
    settings.sheet = KVBExcelIndexSetting(descriptor, "Sheet");
    // The setting is zero-based and the range's columns are one-based: a stored 0 means column 1,
    // a stored 2 means column 3.
    settings.conditionColumn = KVBExcelIndexSetting(descriptor, "SheetAction") + 1;
    settings.equal = KVBExcelCustomText(descriptor, "Equal");
    settings.cacheEnable = KVBExcelCustomLong(descriptor, "CacheEnable") != 0;
    settings.cacheSession = settings.cacheEnable && KVBExcelCustomLong(descriptor, "CacheSession") != 0;
    settings.rangeText = KVBAnsiText(customString_.Get());
    settings.path = CKVBExcelPathSetting(KVBDescriptorText(descriptor, &IKVBComponent::get_String));
    settings_ = std::move(settings);
    // The range text or the sheet may have changed with the settings, so the range has to be
    // measured again.
    geometry_.reset();
}

// Takes the same content twice, as the value for the variable and as text for the debugger. The
// column must lie below columns_.size(), which holds because run.n is capped by it. A name without
// a variable object is logged and otherwise passed over.
void CKVBExcelAccess::StoreVariable(std::size_t column, const vlm::Variant& value, const std::string& text) {
    const std::string& name = columns_[column];
    if (const ComPtr<IDispatch> variable = variables_.Lookup(name.c_str()))
        PutVariableValueEx(variable.Get(), const_cast<VARIANT*>(value.Get()));
    WriteDebugLine("Setup variable", name.c_str(), nullptr);
    KVBWriteDebugLogLines(Debugger(), "Variable data", text.c_str(), nullptr);
}

// With combined null each text goes straight to its variable, and a cell that yields no text
// leaves the variable's earlier value alone. Otherwise the text is added to the column's string,
// and rowsCombined is the number of rows taken before this one: "a" with 0 and then "b" with 1
// give "a", a line break and "b".
void CKVBExcelAccess::ReadRow(CKVBExcelBlockReader& cells, int32_t row, int32_t n,
                              std::vector<std::string>* combined, int rowsCombined) {
    for (int32_t i = 0; i < n; ++i) {
        const std::optional<std::string> text = KVBExcelCellText(cells.Value(row, i + 1));
        if (!text)
            continue;
        if (combined) {
            // Every qualifying row after the first adds its line break, an empty first value too, so
            // that line k of every variable comes from the same row.
            std::string& collected = (*combined)[static_cast<std::size_t>(i)];
            if (rowsCombined > 0)
                collected += "\r\n";
            collected += *text;
        } else {
            StoreVariable(static_cast<std::size_t>(i),
                          vlm::Variant(std::u16string_view(vlm::AnsiToWide(*text))), *text);
        }
    }
}

CKVBExcelBlockReader CKVBExcelAccess::DataCells(RunState& run) {
    return CKVBExcelBlockReader(run.sheet, run.range, 1, run.n, run.shape.rows);
}

// A reader of its own, because the condition column need not be among the variables' columns: with
// two variables and a SheetAction of 4, the data are columns 1 and 2 and the condition is column
// 5.
CKVBExcelBlockReader CKVBExcelAccess::ConditionCells(RunState& run) {
    return CKVBExcelBlockReader(run.sheet, run.range, run.conditionColumn, 1, run.shape.rows);
}

bool CKVBExcelAccess::Matches(RunState& run, CKVBExcelBlockReader& conditionCells, int32_t row) {
    return KVBExcelConditionHolds(run.condition, conditionCells.Value(row, run.conditionColumn), run.equal);
}

// Without combine the first qualifying row is stored and ends the search, and finding none fails
// the run. With combine the rows are collected first and the variables set once at the end.
bool CKVBExcelAccess::Read(RunState& run) {
    std::vector<std::string> combined(static_cast<std::size_t>(run.n));
    CKVBExcelBlockReader cells = DataCells(run);
    CKVBExcelBlockReader conditionCells = ConditionCells(run);
    bool succeeded = false;
    int rowsCombined = 0;
    for (int32_t row = 1; row <= run.shape.rows; ++row) {
        // The reader covers the variables' columns, so a row filled in the condition column alone
        // counts as empty. The first such row ends the data, and rows below the gap are not looked
        // at.
        if (cells.RowEmpty(row))
            break;
        if (run.where && !Matches(run, conditionCells, row))
            continue;
        ReadRow(cells, row, run.n, run.combine ? &combined : nullptr, rowsCombined++);
        succeeded = true;
        if (!run.combine)
            break;
    }
    if (!run.combine) {
        if (!succeeded)
            LogFailure(run.where ? "No row matches the condition: nothing was read."
                                 : "The first row is empty: nothing was read.");
        return succeeded;
    }
    // Reached even when no row qualified: the variables are then set to empty text, so values of
    // an earlier message do not linger, and the run still succeeds.
    for (int32_t i = 0; i < run.n; ++i) {
        const std::string& text = combined[static_cast<std::size_t>(i)];
        StoreVariable(static_cast<std::size_t>(i), vlm::Variant(std::u16string_view(vlm::AnsiToWide(text))),
                      text);
    }
    return true;
}

// A row outside the range is never written: the range is what the user allowed.
bool CKVBExcelAccess::Write(RunState& run, int32_t row) {
    // The row counts within the range, but the message names the sheet row. In a range of 10 rows
    // that starts at sheet row 5, row 11 is refused and reported as row 15.
    if (row < 1 || row > run.shape.rows) {
        LogFailure("Row " + std::to_string(run.shape.firstRow + row - 1) + " lies outside the range of " +
                   std::to_string(run.shape.rows) + " rows: nothing was written.");
        return false;
    }
    // A name without a variable object still has its cell written, with a default Variant, so the
    // columns after it keep their places.
    for (int32_t i = 0; i < run.n; ++i) {
        vlm::Variant value;
        if (const ComPtr<IDispatch> variable =
                variables_.Lookup(columns_[static_cast<std::size_t>(i)].c_str()))
            GetVariableValueEx(variable.Get(), value.Get());
        KVBExcelPutValue2(KVBExcelCellAt(run.range, row, i + 1), value);
    }
    // Set after the last cell, so it stays 0 if Excel throws midway. Run takes a value above 0 as
    // the sign that there is a row to save and remember.
    run.writtenRow = run.shape.firstRow + row - 1;
    return true;
}

bool CKVBExcelAccess::RunAction(RunState& run) {
    switch (static_cast<KVBExcelAction>(run.action)) {
    case KVBExcelAction::Read:
        return Read(run);
    case KVBExcelAction::Append:
        // The append row follows from the last used row and may lie past the range's end, in which
        // case Write refuses it.
        return Write(run, run.shape.AppendRow());
    case KVBExcelAction::Replace: {
        if (!run.where)
            return NoCondition();
        CKVBExcelBlockReader cells = DataCells(run);
        CKVBExcelBlockReader conditionCells = ConditionCells(run);
        // Only the first matching row is replaced. An empty row ends the search here, unlike in
        // replace or append below.
        for (int32_t row = 1; row <= run.shape.rows && !cells.RowEmpty(row); ++row)
            if (Matches(run, conditionCells, row))
                return Write(run, row);
        LogFailure("No row matches the condition: nothing was written.");
        return false;
    }
    case KVBExcelAction::ReplaceOrAppend: {
        if (!run.where)
            return NoCondition();
        // Empty rows do not end the search, the range's end does: no cell outside it is read.
        const int32_t append = run.shape.AppendRow();
        // Reads no further than the row before the append row or the range's end, whichever comes
        // first.
        CKVBExcelBlockReader conditionCells = CKVBExcelBlockReader(run.sheet, run.range, run.conditionColumn,
                                                                   1, std::min(append - 1, run.shape.rows));
        // Without a match the loop stops on the append row itself, so one call to Write serves
        // both cases. With 20 rows and an append row of 8, rows 1 to 7 are tested and row 8 is
        // written. In a full range the append row is 21, the loop ends there and Write refuses it.
        // The bounds are tested before Matches, so the reader is not asked for a row beyond its
        // block.
        int32_t row = 1;
        while (row < append && row <= run.shape.rows && !Matches(run, conditionCells, row))
            ++row;
        return Write(run, row);
    }
    }
    // The action comes from four bits, so values from 4 to 15 can get here; they match no case and
    // fail the run without touching the sheet.
    return false;
}

bool CKVBExcelAccess::NoCondition() {
    LogFailure("A replace needs its condition (Where): nothing was written.");
    return false;
}

void CKVBExcelAccess::SaveCachedNowAndThen(IKVBExcelCacheItem* item, const std::string& path, LONG sheet,
                                           int32_t row) {
    const auto now = clock_();
    // No timer is involved: a save happens on a write that finds the interval over. At 5 seconds,
    // after a save at second 0, writes at seconds 2 and 4 wait, and one at second 6 saves all
    // three rows.
    const bool due = !lastCachedSave_ || now - *lastCachedSave_ >= CachedSaveInterval();
    // Noted before the save is tried, so that a save that throws leaves the row on record as
    // unsaved.
    KVBExcelNoteUnsavedWrite(path, sheet, row, !due);
    if (!due)
        return;
    // Set before the attempt, so a failing save is tried again after the next interval and not on
    // each message.
    lastCachedSave_ = now;
    ComPtr<IDispatch> workbook;
    item->get_Workbook(workbook.ReleaseAndGetAddressOf());
    if (!workbook) {
        LogFailure("Cannot save the workbook " + path + ": it is no longer open.");
        return;
    }
    KVBExcelSave(CKVBExcelDriver(std::move(workbook)));
    KVBExcelNoteSaved(path);
}

// Reports and does not decide: Run carries on with its action whatever is found. Moved rows give a
// warning, while missing rows are logged as a failure and counted.
void CKVBExcelAccess::CheckSavedRows(const KVBExcelRowsPlace& place, const CKVBExcelDriver& sheet,
                                     IKVBExcelCacheItem* item, bool writes) {
    ComPtr<IDispatch> workbook;
    item->get_Workbook(workbook.ReleaseAndGetAddressOf());
    const KVBExcelSavedRowsFound found =
        KVBExcelFindSavedRows(place, sheet, CKVBExcelDriver(std::move(workbook)));
    if (!found.elsewhere.empty()) {
        std::size_t moved = 0;
        std::string where;
        // Lists the sheets by name, with a row count behind each when there are several: two rows
        // in Data and one in Old read as "Data" (2 rows), "Old" (1 row), and moved is 3.
        for (const auto& [name, rows] : found.elsewhere) {
            where += (where.empty() ? "\"" : ", \"") + name + "\"";
            if (found.elsewhere.size() > 1)
                where += " (" + std::to_string(rows) + (rows == 1 ? " row)" : " rows)");
            moved += rows;
        }
        const bool one = moved == 1;
        KVBExcelLogWarning(Debugger(), Descriptor(),
                           std::to_string(moved) + (one ? " row" : " rows") +
                               " velmora saved to the workbook " + place.path + (one ? " stands" : " stand") +
                               " in its sheet" + (found.elsewhere.size() > 1 ? "s " : " ") + where +
                               " now: another program added or moved a sheet, and this message's row " +
                               (writes ? "goes to" : "is read from") + " the sheet at index " +
                               std::to_string(place.sheet) + " (\"" + KVBExcelName(sheet) +
                               "\"), the index the setting Sheet names.");
    }
    if (found.missing == 0)
        return;
    // A truncated search gives a lower bound, so the wording is plural even for a count of 1: "1
    // or more rows".
    const bool one = found.missing == 1 && !found.truncated;
    LogFailure(std::to_string(found.missing) + (found.truncated ? " or more" : "") +
               (one ? " row" : " rows") + " velmora saved to the workbook " + place.path +
               (one ? " is" : " are") + " gone: another program saved the file without " +
               (one ? "it" : "them") + ", as it does with a copy read before " +
               (one ? "it was" : "they were") + " saved.");
    vlm::CountComponentFailure();
}

void CKVBExcelAccess::LogFailure(const std::string& text) {
    KVBExcelLogFailure(Debugger(), Descriptor(), text);
}

bool CKVBExcelAccess::Run() {
    IKVBComponent* descriptor = Descriptor();
    if (!descriptor)
        return false;
    // Covers a run that no GenerateScript call has prepared settings for.
    if (!settings_)
        ReadSettings();
    const Settings& settings = *settings_;
    RunState run;
    // The flags pack several settings: 0x20042 is action 2 (replace), the where bit 0x40 and, from
    // bits 16 to 19, condition 2 (equal).
    run.action = settings.flags & KVBExcelAccessFlags::kActionMask;
    run.combine = (settings.flags & KVBExcelAccessFlags::kCombine) != 0;
    run.where = (settings.flags & KVBExcelAccessFlags::kWhere) != 0;
    run.condition = (settings.flags >> KVBExcelAccessFlags::kConditionShift) & 0xF;
    run.conditionColumn = settings.conditionColumn;
    const bool useRange = (settings.flags & KVBExcelAccessFlags::kRange) != 0;
    // Filled for each message, since the placeholders' values can lead to another workbook each
    // time.
    const std::optional<std::string> filled = settings.path.Fill(variables_);

    TraceIdentity();
    if (!filled) {
        LogFailure(KVBExcelPathTooLongText());
        message_ = nullptr;
        return false;
    }
    const std::string& path = *filled;
    WriteDebugLine("Excel File", path.c_str(), nullptr);
    // Another path or sheet makes the kept geometry worthless, so it is dropped and measured again
    // below.
    if (itemKey_.Set(path, settings.sheet))
        geometry_.reset();

    bool succeeded = false;
    // A null store means working without a cache; the checks, the saving and the clean-up below
    // branch on that.
    ComPtr<IKVBCacheSupport> store =
        KVBExcelCacheStore(message_.Get(), settings.cacheEnable, settings.cacheSession);
    ComPtr<IKVBExcelCacheItem> item;
    bool cached = false;
    KVBExcelRowsPlace place{path, settings.sheet};
    // The row written without a cache, as its cells read back: remembered once it is saved.
    std::optional<uint64_t> writtenHash;
    try {
        std::string failure;
        item = KVBExcelOpenItem(store.Get(), itemKey_.Get(), path, settings.sheet, &failure);
        CKVBExcelDriver sheet = KVBExcelSheetOf(item.Get());
        // An item whose sheet could not be opened does not count as cached, so it is closed below
        // like one without a store.
        cached = store && !sheet.Empty();
        if (sheet.Empty())
            LogFailure("Cannot open the workbook " + path + (failure.empty() ? "." : ": " + failure));
        else {
            run.range = KVBExcelChooseRange(sheet, useRange, settings.rangeText);
            run.sheet = sheet;
            if (!geometry_)
                geometry_ = KVBExcelGeometryOf(run.range);
            run.shape = *geometry_;
            // Asked for on each message, because rows are added between messages while the range's
            // address stays the same.
            run.shape.lastUsedRow = KVBExcelLastUsedRow(run.range);
            // Surplus lines or columns are ignored: five variables on a range of three columns
            // give n = 3, and the last two variables are not touched.
            run.n = std::min<int32_t>(static_cast<int32_t>(columns_.size()), run.shape.columns);
            place.firstColumn = run.shape.firstColumn;
            place.columns = run.n;
            // Runs before the action, since a write would change the very rows that the check
            // looks for.
            if (!store && run.n > 0)
                CheckSavedRows(place, sheet, item.Get(),
                               static_cast<KVBExcelAction>(run.action) != KVBExcelAction::Read);
            CKVBTextBuffer<4096> expanded;
            if (run.where)
                run.equal = KVBExpandVariables(settings.equal.c_str(), variables_, expanded);
            succeeded = RunAction(run);
            // The row now holds other content. Left on record, its old content would be looked for
            // on the next message and reported as gone.
            if (succeeded && run.writtenRow > 0)
                KVBExcelForgetSavedRow(place, run.writtenRow);
            if (succeeded && cached && run.writtenRow > 0)
                SaveCachedNowAndThen(item.Get(), path, settings.sheet, run.writtenRow);
            if (succeeded && !store && run.writtenRow > 0) {
                // Reads back what Excel holds, which can differ from what was sent because Excel
                // converts entries. This reader covers the sheet's cells, not the range, and
                // therefore takes sheet rows and columns.
                CKVBExcelBlockReader written(sheet, KVBExcelCells(sheet), place.firstColumn, place.columns,
                                             run.writtenRow);
                // Empty, it leaves no row in the file that another program's save could leave out.
                if (!written.RowEmpty(run.writtenRow))
                    writtenHash = KVBExcelRowHash(written, run.writtenRow, place);
            }
        }
    } catch (const vlm::ComError& error) {
        WriteDebugLine(KVBExcelFailureLine("ExcelAccess::Execute", error, true).c_str(), nullptr, nullptr);
        // The debugger already has its line from the call above, so null is passed for it here and
        // the failure goes to the host's log.
        KVBExcelLogFailure(nullptr, Descriptor(), path + ": " + error.what());
        succeeded = false;
        // Its objects may be dead: the next message opens the workbook again. A cached item is only let
        // go: its release saves what it holds, or keeps the rows beside the workbook and counts the
        // messages whose rows they are.
        KVBExcelForgetItem(store.Get(), itemKey_.Get());
    }
    // References to Excel objects still held could keep the workbook open, so the drivers let go
    // before the item is closed. The readers and the local sheet driver went out of scope with the
    // try block.
    run.range.Release();
    run.sheet.Release();
    if (!cached) {
        // Closing is what saves a workbook without a cache, so its failure turns a successful
        // action into a failed run. The row is remembered only once this has worked; otherwise the
        // next message would miss a row that never reached the file.
        if (const std::string failure = KVBExcelCloseItem(item.Get()); !failure.empty()) {
            LogFailure("Cannot save the workbook " + path + ": " + failure);
            succeeded = false;
        } else if (writtenHash) {
            KVBExcelNoteSavedRow(place, run.writtenRow, *writtenHash);
        }
    }
    store = nullptr;
    item = nullptr;
    // The message is let go on the early return above as well, so the component does not hold it
    // between runs.
    message_ = nullptr;
    return succeeded;
}
