// The query of the Database Iterator: opened by Start2, read one row per Start2 or Next.
#include "database/DatabaseIterator.h"

#include "database/EffectiveConnection.h"
#include "database/OLEDBErrorText.h"
#include "database/OLEDBException.h"
#include "database/PreparedCommand.h"
#include "database/SqlPlaceholders.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/text/BstrText.h"
#include "platform/com/Memory.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/FailureTally.h"

#include <cstring>
#include <optional>

namespace database_iterator_rows {
namespace {
// Why a query cannot run, other than an OLE DB failure: its text is logged.
struct QueryRefused {
    std::string text;
};
constexpr vlm::ErrorSource kErrorSource{u"DatabaseIterator", IKVBIterator::iid};
} // namespace
} // namespace database_iterator_rows

// Lets go in the order of dependence: the accessor made on the rowset, the rowset, then the
// connection beneath them. It also runs when little or nothing is open, for example after
// EndFailedQuery has dropped the first two.
void CKVBDatabaseIterator::CloseQuery() {
    columns_.Release();
    columnNames_.clear();
    rowset_ = nullptr;
    connection_.Release();
}

// The query is let go before the rollback: nothing reads on in a transaction that has ended. failure is
// logged then, with what the rollback ended.
void CKVBDatabaseIterator::EndFailedQuery(const std::string& failure) {
    // columnNames_ and the connection are left to CloseQuery, which Pass calls once the failed
    // fetch has returned false.
    columns_.Release();
    rowset_ = nullptr;
    LogFailure(KVBNoteRolledBack(failure, connection_.EndFailedRun()));
}

void CKVBDatabaseIterator::LogFailure(const std::string& text) {
    KVBLogDatabaseFailure(Debugger(), Descriptor(), text);
}

HRESULT CKVBDatabaseIterator::Start2(IDispatch*, IDispatch* variable, IDispatch* number, LONG* result) {
    // Stored before the pass begins, because Delivered needs the first variable even when opening
    // the query fails.
    firstVariable_ = variable;
    iterationVariable_ = number;
    counter_ = 0;
    return Pass(result, [this] {
        // A Start2 that arrives while an earlier query is still open must not read on in the old
        // rowset.
        CloseQuery();
        // The script passes no variable when the lines give no loop.
        if (!firstVariable_ && !refusal_.empty()) {
            LogFailure(refusal_);
            vlm::CountComponentFailure();
            return false;
        }
        // The first row is read here, before the script tests its loop condition for the first
        // time. A query with three rows therefore takes one Start2 and three calls of Next, the
        // last of which finds the end.
        return OpenQuery() && FetchRow();
    });
}

HRESULT CKVBDatabaseIterator::Next(LONG* result) {
    // Once a pass has delivered nothing, rowset_ is null, so a further call again delivers
    // nothing.
    return Pass(result, [this] { return FetchRow(); });
}

// Failures that the fetch has logged itself come back as S_OK with *result 0; only what escapes
// the fetch as an exception shows in the HRESULT. In that case delivered is still false, as the
// assignment was never reached.
template <class Fetch> HRESULT CKVBDatabaseIterator::Pass(LONG* result, Fetch&& fetch) {
    bool delivered = false;
    // What the pass throws (out of memory) still ends the loop: the first variable is emptied below.
    const HRESULT hr = vlm::InterfaceCall(database_iterator_rows::kErrorSource, [&] {
        delivered = fetch();
        return S_OK;
    });
    if (!delivered) {
        CloseQuery();
        // The message is kept only as long as rows are coming, so the next run needs it set again
        // before Start2.
        message_ = nullptr;
    }
    Delivered(delivered, result);
    return hr;
}

void CKVBDatabaseIterator::Delivered(bool delivered, LONG* result) {
    if (result)
        *result = delivered ? 1 : 0;
    if (!delivered && firstVariable_) {
        // VT_EMPTY is what makes "value != null" false in the script. Empty text would not do,
        // since that is how a NULL column is written.
        VARIANT empty;
        VariantInit(&empty);
        PutVariableValueEx(firstVariable_.Get(), &empty);
    }
    // "Failed" is also traced at the ordinary end of the rows, so in the trace it does not by
    // itself mean an error.
    Trace("Status", delivered ? "Succeeded" : "Failed");
}

// Handles the two expected kinds of failure itself, OLE DB errors and refused queries. Other
// exceptions go on to Pass, which turns them into an HRESULT.
bool CKVBDatabaseIterator::OpenQuery() {
    std::string failure;
    try {
        std::string effective;
        const std::string problem = KVBEffectiveConnectionString(
            KVBDescriptorText(Descriptor(), &IKVBComponent::get_String),
            [&](const std::string& name) { return KVBVariableTreeText(variables_, name); }, effective);
        if (!problem.empty())
            throw database_iterator_rows::QueryRefused{problem};

        const std::string query = SettingText("SQLString");
        KVBVariableMap values;
        // First gathers the placeholder names as keys; the loop then looks up each one's present
        // value in variables_.
        KVBCollectVariablesToMap(query.c_str(), values);
        for (auto& [name, value] : values)
            value = KVBVariableTreeValueText(variables_, name);
        KVBFilledSql filled;
        if (const std::string refused = KVBFillSqlPlaceholders(query, values, "query", filled);
            !refused.empty())
            throw database_iterator_rows::QueryRefused{refused};
        const std::string& sql = filled.sql;

        if (Debugger()) {
            Trace("RenderTitle", KVBDescriptorText(Descriptor(), &IKVBComponent::get_RenderTitle).c_str());
            Trace("ScriptName", KVBDescriptorText(Descriptor(), &IKVBComponent::get_ScriptName).c_str());
            Trace("Action", "Iterate SQL Data");
            TraceLines("SQL Code", sql);
        }

        connection_.Open(effective, KVBGetCacheStore(Descriptor(), message_.Get()).Get());
        IOpenRowset* session = connection_.Session();
        const ComPtr<IUnknown> created = KVBPrepareCommand(session, sql);
        ComPtr<ICommandText> command;
        KVBThrowIfOLEDBFailed(created.As(command), session, IOpenRowset::iid);
        KVBDynamicAccessor parameters;
        // Declared outside the loop because the parameters, their buffer and these streams all
        // have to last until Execute has read them.
        std::vector<std::unique_ptr<CISSHelper>> streams;
        KVBThrowIfOLEDBFailed(parameters.BindMarkers(command.Get(), filled.markers.size()), session,
                              IOpenRowset::iid);
        // A literal's text bound at another marker than its own would land in the wrong place.
        if (filled.LiteralCount() > 0 && parameters.Count() != filled.markers.size())
            throw database_iterator_rows::QueryRefused{
                "The SQL query has " + std::to_string(parameters.Count()) +
                " parameters where its text has " + std::to_string(filled.markers.size()) + " \"?\" markers"};
        for (std::size_t p = 0; p < parameters.Count(); ++p) {
            const KVBBoundPart& part = parameters.Part(p);
            // Ordinals count from 1 and markers from 0, so ordinal 2 belongs to markers[1]. Text
            // is passed only for a marker that carries a literal; otherwise the accessor gets
            // nullopt.
            const std::size_t marker = part.ordinal - 1;
            parameters.FillText(part,
                                marker < filled.markers.size() && filled.markers[marker].literal
                                    ? std::optional<std::string>(filled.markers[marker].text)
                                    : std::nullopt,
                                streams);
        }
        DBPARAMS params{parameters.Buffer(), 1, parameters.Handle()};
        // With no parameters or no accessor handle, Execute is given a null pointer instead of an
        // empty parameter block.
        const bool withParameters = parameters.Count() > 0 && parameters.Handle();
        ComPtr<IUnknown> result;
        KVBThrowIfOLEDBFailed(command->Execute(nullptr, IRowset::iid, withParameters ? &params : nullptr,
                                               nullptr, result.ReleaseAndGetAddressOf()),
                              session, IOpenRowset::iid);
        // A statement without a result has no rows to iterate.
        if (!result)
            return false;
        KVBThrowIfOLEDBFailed(result.As(rowset_), session, IOpenRowset::iid);
        KVBThrowIfOLEDBFailed(columns_.BindColumns(result.Get(), true), session, IOpenRowset::iid);

        ComPtr<IColumnsInfo> info;
        KVBThrowIfOLEDBFailed(result.As(info), session, IOpenRowset::iid);
        DBORDINAL count = 0;
        DBCOLUMNINFO* columns = nullptr;
        OLECHAR* strings = nullptr;
        KVBThrowIfOLEDBFailed(info->GetColumnInfo(&count, &columns, &strings), session, IOpenRowset::iid);
        columnNames_.assign(1, std::string()); // ordinal 0, the bookmark, is never a value
        // The index in columnNames_ serves as the ordinal in FetchRow, so unnamed columns need an
        // entry too. The columns "id", unnamed and "total" give "", "id", "", "total", with
        // "total" at 3.
        for (DBORDINAL i = 0; i < count; ++i)
            columnNames_.push_back(columns[i].pwszName ? vlm::WideToAnsi(columns[i].pwszName)
                                                       : std::string());
        // Both blocks come from the provider and are the caller's to free. The names point into
        // strings, so they are copied above before it goes.
        CoTaskMemFree(columns);
        CoTaskMemFree(strings);
        return true;
    } catch (const COLEDBException&) {
        KVBOLEDBErrorText(failure);
    } catch (const database_iterator_rows::QueryRefused& refused) {
        failure = refused.text;
    }
    // Reached from both handlers but not from a statement without a result, which ends the loop
    // without counting or logging a failure.
    vlm::CountComponentFailure();
    EndFailedQuery(failure);
    return false;
}

bool CKVBDatabaseIterator::FetchRow() {
    if (!rowset_)
        return false;
    Trace("Iteration", std::to_string(counter_).c_str());
    // Runs once per pass, for Start2 and Next alike; it is the step that brings in the row for
    // this pass.
    const HRESULT moved = columns_.MoveFirst(rowset_.Get());
    if (FAILED(moved)) {
        std::string failure;
        try {
            // Raised and caught on the spot so that a failed fetch gets its error text the same
            // way as a failed open.
            KVBThrowIfOLEDBFailed(moved, connection_.Session(), IOpenRowset::iid);
        } catch (const COLEDBException&) {
            KVBOLEDBErrorText(failure);
        }
        vlm::CountComponentFailure();
        EndFailedQuery(failure);
    }
    // Takes in the failure handled above as well as the end of the rows, which is a success code
    // and so passes FAILED. The warning is traced only when the very first fetch finds the end.
    if (moved != S_OK) {
        if (moved == DB_S_ENDOFROWSET && counter_ == 0)
            Trace("Warning", "SQL query returned empty row");
        ++counter_;
        return false;
    }
    bool written = false;
    std::size_t k = 0;
    // ordinal walks the columns and k the variable lines. A column that is unnamed or not bound
    // uses up no line: with the columns "id", unnamed and "total" and the lines "a" and "b", "a"
    // gets "id" and "b" gets "total". Surplus columns or lines are ignored.
    for (DBORDINAL ordinal = 1; ordinal < columnNames_.size() && k < outputNames_.size(); ++ordinal) {
        const KVBBoundPart* part = columns_.Find(ordinal);
        if (!part || columnNames_[ordinal].empty())
            continue;
        // WriteColumn has to stand left of the ||, or the columns after the first written one
        // would be skipped. k moves on even when nothing is written, which is how a blank line
        // uses up its column.
        written = WriteColumn(*part, outputNames_[k++]) || written;
    }
    // The row number is the counter before its increment, so the first row gives "0"; a row in
    // which nothing was written leaves the variable alone.
    if (written && iterationVariable_) {
        const std::string row = std::to_string(counter_);
        SetVariable(iterationVariable_.Get(), KVBAnsiText(number_.Get()), vlm::AnsiToWide(row));
    }
    ++counter_;
    return written;
}

bool CKVBDatabaseIterator::WriteColumn(const KVBBoundPart& part, const std::string& name) {
    const ComPtr<IDispatch> variable = variables_.Lookup(name.c_str());
    // A blank line, or a name for which no object was handed over, ends here and counts as not
    // written.
    if (!variable)
        return false;
    const DBSTATUS status = columns_.Status(part);
    // NULL becomes empty text and counts as written, so a NULL in the first column does not end
    // the script's loop.
    if (status == DBSTATUS_S_ISNULL) {
        SetVariable(variable.Get(), name, u"");
        return true;
    }
    // Any other status, truncation included, leaves the variable as it was.
    if (status != DBSTATUS_S_OK)
        return false;
    switch (part.type) {
    case DBTYPE_STR:
        SetVariable(variable.Get(), name, vlm::AnsiToWide(columns_.At<char>(part.value)));
        return true;
    case DBTYPE_WSTR:
        SetVariable(variable.Get(), name, columns_.At<OLECHAR>(part.value));
        return true;
    case DBTYPE_IUNKNOWN: {
        // The buffer holds the interface pointer itself, so At gives the address of that pointer.
        ISequentialStream* stream = *columns_.At<ISequentialStream*>(part.value);
        if (!stream)
            return false;
        const std::string bytes = KVBReadWholeStream(stream);
        if (part.ownType == DBTYPE_WSTR) {
            // Two bytes make one UTF-16 unit, and an odd last byte is dropped: 7 bytes give 3
            // units, of which 6 bytes are copied.
            std::u16string text(bytes.size() / 2, u'\0');
            std::memcpy(text.data(), bytes.data(), text.size() * 2);
            SetVariable(variable.Get(), name, text);
        } else if (part.ownType == DBTYPE_STR) {
            // Passing c_str() makes the text end at its first zero byte.
            SetVariable(variable.Get(), name, vlm::AnsiToWide(bytes.c_str()));
        }
        return true;
    }
    default:
        Trace("Warning", ("Can't convert " + std::to_string(part.type) + " to string!").c_str());
        return false;
    }
}

// The object alone decides where the value goes; name serves only the trace.
void CKVBDatabaseIterator::SetVariable(IDispatch* variable, const std::string& name,
                                       const std::u16string& value) {
    vlm::Variant text{std::u16string_view(value)};
    PutVariableValueEx(variable, text.Get());
    Trace("Setup variable", name.c_str());
    TraceLines("Variable data", vlm::WideToAnsi(value));
}
