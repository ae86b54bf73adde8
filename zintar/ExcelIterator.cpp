/*
 * Feeds worksheet rows to a generated script loop. GenerateScript collects the variable names and
 * writes the loop; AddVariable attaches the script's variable objects to those names; Start2 opens
 * the workbook, chooses the range and delivers the first row, and Next delivers each later one.
 * Both rely on Step, which searches from currentRow_ for a row that passes and has ReadRow copy
 * its cells. The loop learns of the end through the first variable, not through a return value, so
 * every path without a row has to empty it.
 */
#include "zintar/ExcelIterator.h"

#include "framework/text/BstrText.h"
#include "framework/text/VariableLines.h"
#include "framework/variables/ScriptIdentifier.h"
#include "platform/win32/FailureTally.h"
#include "zintar/ExcelAutomation.h"
#include "zintar/ExcelSheetAccess.h"

HRESULT CKVBExcelIterator::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Excel Iterator", "ExcelIterator", KVBCategoryIterators, 1,
                                    0);
}

HRESULT CKVBExcelIterator::GetVariableCount(LONG* count) {
    // The list is rebuilt from the settings on every call, even when count is null.
    variableNames_ =
        KVBSplitVariableLines(KVBExcelCustomText(Descriptor(), "Variables"), kKVBExcelVariableLine);
    if (!number_.Empty())
        variableNames_.push_back(KVBAnsiText(number_.Get()));
    if (count)
        *count = static_cast<LONG>(variableNames_.size());
    return S_OK;
}

HRESULT CKVBExcelIterator::GenerateScript(IKVBScriptEngine* engine, LONG) {
    // All state of an earlier walk goes before the early return below, so a call without an engine
    // or descriptor leaves no old names or rows behind.
    EndWalk();
    firstVariable_ = nullptr;
    iterationVariable_ = nullptr;
    iteration_ = 0;
    currentRow_ = 0;
    variables_.RemoveAll();
    columns_.clear();
    if (!engine || !Descriptor())
        return S_OK;
    const std::string object = KVBDescriptorText(Descriptor(), &IKVBComponent::get_ScriptName);
    const std::string number = KVBAnsiText(number_.Get());
    // Names used in the workbook path and the comparison text are collected too, because Start2
    // and Step expand those placeholders from this same tree.
    KVBCollectVariables(KVBDescriptorText(Descriptor(), &IKVBComponent::get_String).c_str(), variables_);
    KVBCollectVariables(KVBExcelCustomText(Descriptor(), "Equal").c_str(), variables_);
    for (const std::string& line :
         KVBSplitVariableLines(KVBExcelCustomText(Descriptor(), "Variables"), kKVBExcelVariableLine)) {
        // The null is a placeholder until AddVariable brings the object. columns_ keeps the
        // position as well as the name: entry i receives column i + 1, so no line may be dropped
        // or reordered here.
        variables_.Insert(line.c_str(), nullptr);
        columns_.push_back(line);
    }
    if (!number.empty())
        variables_.Insert(number.c_str(), nullptr);
    KVBDeclareTreeVariables(engine, KVBBstrText(object).Get(), variables_);

    // Names reach the script as code only when they are identifiers; otherwise the loop cannot run.
    const bool runs = !columns_.empty() && KVBIsScriptIdentifier(columns_.front()) &&
                      (number.empty() || KVBIsScriptIdentifier(number));
    std::string code;
    if (runs) {
        const std::string& first = columns_.front();
        // The message has to be assigned before Start2 runs, since Start2 hands message_ to
        // KVBExcelCacheStore.
        if (KVBExcelCustomLong(Descriptor(), "CacheEnable") != 0)
            code = object + ".Message = message;\r\n";
        // For script name X, first column A and number N this gives "var X_Retval =
        // X.Start2(message, A,N);" and a for loop that runs while A.value is not null and calls
        // X.Next() after each pass. The brace stays open for the components in the loop body.
        code += "var " + object + "_Retval = " + object + ".Start2(message, " + first;
        if (!number.empty())
            code += "," + number;
        code += ");\nfor(" + object + "_Retval;!Stopped && Retval && " + first + ".value != null;" + object +
                ".Next())\n{";
    } else {
        code = KVBNoIteratorLoop;
    }
    engine->put_Code(KVBBstrText(code).Get());
    RegisterScriptItem(engine);
    return S_OK;
}

HRESULT CKVBExcelIterator::Start(BSTR, IDispatch*, IDispatch*, LONG* result) {
    if (result)
        *result = 0;
    return E_NOTIMPL;
}

HRESULT CKVBExcelIterator::AddVariable(BSTR name, IDispatch* variable, LONG* result) {
    if (result)
        *result = 0;
    if (!name)
        return S_OK;
    variables_.Insert(KVBAnsiText(name).c_str(), variable);
    if (result)
        *result = 1;
    return S_OK;
}

// Dropping item_ forces the next Start2 to open the workbook again. firstVariable_ is kept, so a
// further Next can still empty it, and itemPath_ keeps its text.
void CKVBExcelIterator::EndWalk() {
    range_.Release();
    message_ = nullptr;
    item_ = nullptr;
}

void CKVBExcelIterator::EmptyFirstVariable() {
    if (!firstVariable_)
        return;
    // An empty VARIANT reaches the script as undefined, which compares equal to null and so ends
    // the loop.
    VARIANT empty;
    VariantInit(&empty);
    PutVariableValueEx(firstVariable_.Get(), &empty);
}

void CKVBExcelIterator::Fail(const std::string& text) {
    KVBExcelLogFailure(Debugger(), Descriptor(), text);
    vlm::CountComponentFailure();
}

// Writes to the debugger only, and nothing without one; both catch blocks call Fail afterwards to
// log and count the failure.
void CKVBExcelIterator::TraceFailure(const vlm::ComError& error) {
    if (IKVBDebugger* debugger = Debugger())
        debugger->WriteLog2(MainDispatch(),
                            KVBBstrText(KVBExcelFailureLine("ExcelIterator::Execute", error, false)).Get(),
                            kKVBLogPlain, nullptr);
}

HRESULT CKVBExcelIterator::Start2(IDispatch*, IDispatch* variable, IDispatch* number, LONG* result) {
    if (result)
        *result = 0;
    firstVariable_ = variable;
    iterationVariable_ = number;
    iteration_ = 1;
    currentRow_ = 1;
    range_.Release();
    // The cached geometry belongs to the range just released; Step measures the new one.
    geometry_.reset();
    IKVBComponent* descriptor = Descriptor();
    if (!descriptor)
        return S_OK;
    LONG flags = 0;
    descriptor->get_Flags(&flags);
    const LONG sheetIndex = KVBExcelIndexSetting(descriptor, "Sheet");
    const std::optional<std::string> filled = KVBExcelWorkbookPath(descriptor, variables_);
    Trace("RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle));
    Trace("ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName));
    if (!filled) {
        Fail(KVBExcelPathTooLongText());
        EmptyFirstVariable();
        EndWalk();
        return S_OK;
    }
    const std::string& path = *filled;
    Trace("Excel File", path);
    try {
        // With a store the item is requested again at every Start2, even for the same path and
        // sheet; the reuse test matters only without one.
        ComPtr<IKVBCacheSupport> store = KVBExcelCacheStore(descriptor, message_.Get());
        // A walk left early keeps its item; only the same workbook and sheet may take it up again.
        if (store || !item_ || itemPath_ != path || itemSheet_ != sheetIndex) {
            std::string failure;
            item_ = KVBExcelOpenItem(store.Get(), path, sheetIndex, &failure);
            // Step names itemPath_ in its error line, and a later Start2 compares both values
            // before it keeps item_.
            itemPath_ = path;
            itemSheet_ = sheetIndex;
            if (KVBExcelSheetOf(item_.Get()).Empty())
                Fail("Cannot open the workbook " + path + (failure.empty() ? "." : ": " + failure));
        }
        CKVBExcelDriver sheet = KVBExcelSheetOf(item_.Get());
        if (!sheet.Empty())
            range_ = KVBExcelChooseRange(sheet, (flags & KVBExcelIteratorFlags::kRange) != 0,
                                         KVBExcelCustomText(descriptor, "SheetRange"));
    } catch (const vlm::ComError& error) {
        TraceFailure(error);
        Fail(path + ": " + error.what());
    }
    // A sheet that did not open, a range that was not chosen and a caught error all end here. The
    // call still returns S_OK with result 0; the emptied variable is what stops the script.
    if (range_.Empty()) {
        EmptyFirstVariable();
        EndWalk();
        return S_OK;
    }
    // The first row is read here, before the loop body runs, because the script calls Next only
    // after a pass.
    if (Step() && result)
        *result = 1;
    return S_OK;
}

HRESULT CKVBExcelIterator::Next(LONG* result) {
    if (result)
        *result = 0;
    if (Step() && result)
        *result = 1;
    return S_OK;
}

// row counts from 1 within the range, and n must not exceed columns_.size(). A cell without text
// leaves its variable as it was. The result is false only when none of the n cells gave text.
bool CKVBExcelIterator::ReadRow(int32_t row, int32_t n) {
    bool delivered = false;
    for (int32_t i = 0; i < n; ++i) {
        const std::optional<std::string> text = KVBExcelCellText(KVBExcelCellValue(range_, row, i + 1));
        if (!text)
            continue;
        const std::string& name = columns_[static_cast<std::size_t>(i)];
        // A name with no object attached is skipped, but its cell still counts as delivered.
        if (const ComPtr<IDispatch> variable = variables_.Lookup(name.c_str())) {
            vlm::Variant value(std::u16string_view(vlm::AnsiToWide(*text)));
            PutVariableValueEx(variable.Get(), value.Get());
        }
        Trace("Setup variable", name);
        Trace("Variable data", *text);
        delivered = true;
    }
    return delivered;
}

bool CKVBExcelIterator::Step() {
    IKVBComponent* descriptor = Descriptor();
    const std::string stepText = std::to_string(iteration_);
    if (iteration_ == 1) {
        Trace("RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle));
        Trace("ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName));
        Trace("Action", "Iterate Excel Data");
    }
    Trace("Iteration", stepText);
    bool delivered = false;
    bool failed = false;
    if (!range_.Empty() && descriptor) {
        try {
            LONG flags = 0;
            descriptor->get_Flags(&flags);
            const bool where = (flags & KVBExcelIteratorFlags::kWhere) != 0;
            const LONG condition = flags & KVBExcelIteratorFlags::kConditionMask;
            // The setting counts from 0 and the range's columns from 1, so 0 means the first
            // column of the range, not of the sheet.
            const int32_t conditionColumn = KVBExcelIndexSetting(descriptor, "SheetAction") + 1;
            if (!geometry_)
                geometry_ = KVBExcelGeometryOf(range_);
            KVBExcelRangeShape shape = *geometry_;
            // Unlike the geometry, the last used row is asked for at every step, so limit can
            // follow rows added or removed while the loop runs.
            shape.lastUsedRow = KVBExcelLastUsedRow(range_);
            const int32_t limit = shape.UsedRows();
            // With five variable lines and a range of three columns n is 3, and the last two
            // variables are not written.
            const int32_t n = std::min<int32_t>(static_cast<int32_t>(columns_.size()), shape.columns);
            CKVBTextBuffer<4096> expanded;
            const std::string equal =
                where ? KVBExpandVariables(KVBExcelCustomText(descriptor, "Equal").c_str(), variables_,
                                           expanded)
                      : std::string();
            int32_t row = currentRow_;
            // Example with five rows of which 2 and 3 fail the condition: the first step reads row
            // 1 and leaves currentRow_ at 2, the second skips to row 4 and leaves 5, the third
            // reads row 5 and leaves 6, and the fourth finds 6 above the limit and delivers
            // nothing.
            while (row <= limit) {
                const bool passes =
                    !where ||
                    KVBExcelConditionHolds(condition, KVBExcelCellValue(range_, row, conditionColumn), equal);
                if (!passes) {
                    ++row;
                    continue;
                }
                delivered = ReadRow(row, n);
                ++row;
                break;
            }
            currentRow_ = row;
            // This also runs on the step that finds no row: after three delivered rows the
            // variable ends at 4.
            if (iterationVariable_) {
                vlm::Variant value(std::u16string_view(vlm::AnsiToWide(stepText)));
                PutVariableValueEx(iterationVariable_.Get(), value.Get());
                Trace("Setup variable", KVBAnsiText(number_.Get()));
                Trace("Variable data", stepText);
            }
        } catch (const vlm::ComError& error) {
            TraceFailure(error);
            Fail(itemPath_ + ": " + error.what());
            failed = true;
        }
    }
    if (!failed)
        ++iteration_;
    // delivered can already be true when something after ReadRow throws, so failed is tested as
    // well.
    if (delivered && !failed) {
        Trace("Status", "Succeeded");
        return true;
    }
    // The ordinary end of the rows comes through here too, and is traced as "Failed" like an
    // error.
    EmptyFirstVariable();
    EndWalk();
    Trace("Status", "Failed");
    return false;
}
