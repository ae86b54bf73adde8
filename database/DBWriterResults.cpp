// The first row of Database Access's statement into the variables of the "SQLVariables" lines.
#include "database/DBWriterRun.h"
#include "database/OLEDBException.h"
#include "framework/host/DebugOutput.h"
#include "framework/variables/Placeholders.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/Memory.h"
#include "platform/win32/CodePage.h"

#include <cctype>
#include <cstring>
#include <memory>

namespace db_writer_results {
namespace {
bool AllDigits(const std::string& text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}
} // namespace

// What the provider allocated for the caller, freed with it.
struct TaskMemoryFree {
    void operator()(void* memory) const { CoTaskMemFree(memory); }
};
using TaskMemory = std::unique_ptr<void, TaskMemoryFree>;
} // namespace db_writer_results

IDispatch* CKVBDBWriter::VariableObject(const std::string& name) {
    return variables_.Lookup(name.c_str()).Get();
}

void CKVBDBWriter::SetVariable(const std::string& name, const std::u16string& value) {
    IDispatch* variable = VariableObject(name);
    if (!variable)
        return;
    vlm::Variant text{std::u16string_view(value)};
    PutVariableValueEx(variable, text.Get());
    WriteDebugLine("Setup variable", name.c_str(), nullptr);
    KVBWriteDebugLogLines(Debugger(), "Variable data", vlm::WideToAnsi(value).c_str(), nullptr);
}

void CKVBDBWriter::CopyFirstRow(RunState& run, IRowset* rowset) {
    IOpenRowset* session = run.connection.Session();
    run.columns.clear();
    for (const std::string& column : columnSides_)
        run.columns.push_back(KVBExpandMapVariables(column.c_str(), *run.connectionValues));
    run.trace.Number("KNOWN VARIABLES:", static_cast<long>(run.columns.size()));
    for (const std::string& column : run.columns)
        run.trace.Line(column);
    const HRESULT moved = run.columnValues.MoveFirst(rowset);
    run.trace.Number("MOVE NEXT", moved);
    // A row that cannot be read is a failure: the variables would keep another message's values. A row
    // some of whose columns did not come as text is read: those columns fail one by one below.
    if (moved != DB_E_ERRORSOCCURRED)
        KVBThrowIfOLEDBFailed(moved, session, IOpenRowset::iid);
    if (moved == DB_S_ENDOFROWSET) {
        run.trace.Line("EMPTY ROWSET");
        WriteDebugLine("Warning", "SQL query returned empty row", nullptr);
        for (const std::string& name : lineVariables_) {
            run.trace.Line("CLEAR VARIABLE " + name);
            SetVariable(name, u"");
        }
        return;
    }

    ComPtr<IColumnsInfo> columns;
    KVBThrowIfOLEDBFailed(QueryInterfaceTo(rowset, columns), session, IOpenRowset::iid);
    DBORDINAL count = 0;
    DBCOLUMNINFO* info = nullptr;
    OLECHAR* strings = nullptr;
    const HRESULT described = columns->GetColumnInfo(&count, &info, &strings);
    // Freed however the copy ends: a failing variable or stream throws out of the loop.
    const db_writer_results::TaskMemory heldInfo(info);
    const db_writer_results::TaskMemory heldStrings(strings);
    KVBThrowIfOLEDBFailed(described, session, IOpenRowset::iid);
    run.trace.Number("\tFIELD COUNT", static_cast<long>(run.columnValues.Count()));
    for (std::size_t c = 1; c <= run.columnValues.Count(); ++c) {
        if (c > count || !info[c - 1].pwszName)
            continue;
        const std::string name = vlm::WideToAnsi(info[c - 1].pwszName);
        const std::string* variable = VariableOfColumn(run, c, name);
        if (!variable) {
            run.trace.Line("!!!UNKNOWN VARIABLE");
            continue;
        }
        if (!VariableObject(*variable))
            continue;
        const KVBBoundPart* part = run.columnValues.Find(c);
        if (!part || CopyColumn(run, *variable, *part))
            continue;
        // Never the value of an earlier row, perhaps another message's.
        SetVariable(*variable, u"");
        LogFailure("The value of column " + name + " (type " + std::to_string(info[c - 1].wType) +
                   ") cannot be read as text: " + *variable + " is emptied");
        run.columnFailed = true;
    }
}

// The "SQLVariables" line that names column c: by its number first, then by its lower-cased name.
const std::string* CKVBDBWriter::VariableOfColumn(RunState& run, std::size_t c, const std::string& name) {
    run.trace.Line("\tFIELD-1 " + std::to_string(c) + ", NAME " + name);
    std::string lowered = name;
    for (char& ch : lowered)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    run.trace.Line("\tFIELD-2 " + std::to_string(c) + ", NAME " + lowered);
    for (std::size_t k = 0; k < run.columns.size(); ++k) {
        const std::string& column = run.columns[k];
        if (db_writer_results::AllDigits(column) && column.size() < 10) {
            const unsigned long v = std::stoul(column);
            if (v >= 1 && v <= lineVariables_.size() && v == c)
                return &lineVariables_[k];
        }
    }
    for (std::size_t k = 0; k < run.columns.size(); ++k) {
        run.trace.Line("\tCOMPARE " + run.columns[k] + " WITH " + lowered);
        if (run.columns[k] == lowered)
            return &lineVariables_[k];
    }
    return nullptr;
}

// One bound column of the row into its variable: text as it is, a null as empty, a stream read whole;
// false when the value did not come as text.
bool CKVBDBWriter::CopyColumn(RunState& run, const std::string& variable, const KVBBoundPart& part) {
    const DBSTATUS status = run.columnValues.Status(part);
    if (status == DBSTATUS_S_ISNULL) {
        run.trace.Line("BIND EMPTY DATA");
        SetVariable(variable, u"");
        return true;
    }
    if (status != DBSTATUS_S_OK)
        return false;
    switch (part.type) {
    case DBTYPE_STR: {
        const std::string text = run.columnValues.At<char>(part.value);
        run.trace.Block("\tBIND RESULT STR", variable, text);
        SetVariable(variable, vlm::AnsiToWide(text));
        return true;
    }
    case DBTYPE_WSTR: {
        const std::u16string text = run.columnValues.At<OLECHAR>(part.value);
        run.trace.Block("\tBIND RESULT WSTR", variable, vlm::WideToAnsi(text));
        SetVariable(variable, text);
        return true;
    }
    case DBTYPE_IUNKNOWN: {
        ISequentialStream* stream = *run.columnValues.At<ISequentialStream*>(part.value);
        if (!stream)
            return false;
        const std::string bytes = KVBReadWholeStream(stream);
        if (part.ownType == DBTYPE_WSTR) {
            std::u16string text(bytes.size() / 2, u'\0');
            std::memcpy(text.data(), bytes.data(), text.size() * 2);
            run.trace.Block("\tBIND WSTR IUNKNOWN RESULT", variable, vlm::WideToAnsi(text));
            SetVariable(variable, text);
            return true;
        }
        if (part.ownType == DBTYPE_STR) {
            const std::string text(bytes.c_str());
            run.trace.Block("\tBIND STR IUNKNOWN RESULT", variable, text);
            SetVariable(variable, vlm::AnsiToWide(text));
            return true;
        }
        return false;
    }
    default:
        run.trace.Line("!!! BIND UNSUPORTED TYPE !!!");
        return false;
    }
}
