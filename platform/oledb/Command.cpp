// The command: its text prepared as an ODBC statement, its parameters described by the consumer
// (SetParameterInfo; the ODBC drivers' own descriptions are guesses) and passed as text. A statement that
// ran without rows stays with the command for its next Execute; one done with goes back to the
// connection, so that the next command of the same text skips preparing.
#include "platform/atl/ComClass.h"
#include "platform/com/Memory.h"
#include "platform/oledb/Accessors.h"
#include "platform/oledb/ErrorRecords.h"
#include "platform/oledb/Provider.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/ValidUtf8.h"

#include <cctype>
#include <cstring>
#include <optional>

namespace vlm::oledb {
namespace {
// What the consumer said about one parameter. The defaults, an input of type DBTYPE_STR, hold for
// a parameter given by ordinal alone, without bind information.
struct ParameterInfo {
    DBORDINAL ordinal = 0;
    std::u16string name;
    DBTYPE type = DBTYPE_STR;
    DBPARAMFLAGS flags = DBPARAMFLAGS_ISINPUT;
    DBLENGTH size = 0;
};

// Matches the whole name exactly, case included. Several names share a DBTYPE: DBTYPE_VARCHAR and
// DBTYPE_LONGVARCHAR both give DBTYPE_STR and differ only in longData, which SetParameterInfo
// turns into DBPARAMFLAGS_ISLONG. For an unknown name both outputs keep their values.
bool TypeFromName(std::u16string_view name, DBTYPE& type, bool& longData) {
    struct Named {
        std::u16string_view name;
        DBTYPE type;
        bool longData;
    };
    static constexpr Named names[] = {
        {u"DBTYPE_CHAR", DBTYPE_STR, false},       {u"DBTYPE_VARCHAR", DBTYPE_STR, false},
        {u"DBTYPE_LONGVARCHAR", DBTYPE_STR, true}, {u"DBTYPE_WCHAR", DBTYPE_WSTR, false},
        {u"DBTYPE_WVARCHAR", DBTYPE_WSTR, false},  {u"DBTYPE_WLONGVARCHAR", DBTYPE_WSTR, true},
        {u"DBTYPE_I4", DBTYPE_I4, false},          {u"DBTYPE_I8", DBTYPE_I8, false},
        {u"DBTYPE_R8", DBTYPE_R8, false},
    };
    for (const Named& named : names)
        if (named.name == name) {
            type = named.type;
            longData = named.longData;
            return true;
        }
    return false;
}

// Every stream value is read whole before the statement runs.
bool ReadStream(ISequentialStream* stream, std::string& bytes) {
    constexpr ULONG kPiece = 4096;
    char piece[kPiece];
    for (;;) {
        ULONG read = 0;
        const HRESULT hr = stream->Read(piece, kPiece, &read);
        if (FAILED(hr))
            return false;
        bytes.append(piece, read);
        // A piece shorter than asked for ends the value, as does S_FALSE. 10000 bytes come as
        // 4096, 4096 and 1808, and the third read is the last; exactly 4096 bytes need a second
        // read that brings none.
        if (read < kPiece || hr == S_FALSE)
            return true;
    }
}

// A statement that may drop the session's prepared statements (PostgreSQL's DISCARD ALL, DEALLOCATE
// ALL): those kept before it may no longer exist on the server.
bool DropsPreparedStatements(std::string_view sql) {
    // Only the first word decides, whatever follows it: " discard all" gives DISCARD. Text that
    // does not start with a letter after the white space gives an empty word and so false.
    const std::size_t start = sql.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return false;
    std::size_t end = start;
    while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end])))
        ++end;
    std::string word(sql.substr(start, end - start));
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word == "DISCARD" || word == "DEALLOCATE";
}

// The bytes are copied rather than cast, since a char buffer need not be aligned for char16_t. An
// odd last byte is dropped: 5 bytes give 2 characters.
std::string WideBytesToAnsi(const std::string& bytes) {
    std::u16string wide(bytes.size() / 2, u'\0');
    std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
    return vlm::WideToAnsi(wide);
}

// Everything turns on who owns statement_. Prepare fills it, from the connection's kept statements
// if it can; Execute moves it out, and puts it back only after a run without rows, while a run
// with rows hands it to the rowset. SetCommandText, Unprepare and the destructor give it to the
// connection. A null statement_ is thus a normal state, and Execute prepares when it meets one.
class Command final : public vlm::ComClass<Command, ICommandText, ICommandPrepare, ICommandWithParameters,
                                           ICommandProperties, IAccessor> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    Command(std::shared_ptr<odbc::Connection> connection, IUnknown* session)
        : connection_(std::move(connection)), session_(session) {}
    ~Command() override { PutBackStatement(); }

    HRESULT Cancel() override { return S_OK; }
    HRESULT GetDBSession(REFIID riid, IUnknown** session) override {
        if (!session)
            return E_INVALIDARG;
        return session_->QueryInterface(riid, reinterpret_cast<void**>(session));
    }
    HRESULT GetCommandText(GUID* dialect, LPOLESTR* command) override {
        if (!command)
            return E_INVALIDARG;
        if (!hasText_)
            return DB_E_NOCOMMAND;
        // SetCommandText ignores the dialect it is given, so there is only this one to report.
        if (dialect)
            *dialect = DBGUID_DEFAULT;
        // The text is held in ANSI form and widened again for each call. The copy includes the
        // terminator and belongs to the caller, who frees it with CoTaskMemFree.
        const std::u16string wide = vlm::AnsiToWide(text_);
        *command = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
        if (!*command)
            return E_OUTOFMEMORY;
        std::memcpy(*command, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
        return S_OK;
    }
    HRESULT SetCommandText(REFGUID, LPCOLESTR command) override {
        // The old statement must go first: while statement_ is set, Prepare returns at once, and
        // Execute would run the old text under the new one.
        PutBackStatement();
        text_ = command ? vlm::WideToAnsi(command) : std::string();
        // A null and an empty command both count as no text, so Prepare and GetCommandText answer
        // DB_E_NOCOMMAND. Parameter descriptions are left as they were.
        hasText_ = command && *command;
        dropsPrepared_ = DropsPreparedStatements(text_);
        return S_OK;
    }

    // A prepared text stays prepared: parameter descriptions given after it change nothing the driver
    // prepared, and a second preparation would cost a server round trip.
    HRESULT Prepare(ULONG) override {
        if (!hasText_)
            return DB_E_NOCOMMAND;
        if (statement_)
            return S_OK;
        // The assignment inside the cast fills statement_, and the cast records whether the
        // connection had one for this text. Execute uses that flag to decide whether a failure
        // deserves a second try.
        statementWasKept_ = static_cast<bool>(statement_ = connection_->TakePrepared(text_));
        forgottenAt_ = connection_->Forgotten();
        return statementWasKept_ ? S_OK : PrepareAnew();
    }
    // Always prepares a new statement, without asking the connection for a kept one. Prepare calls
    // it when none was kept, Execute when a kept one has failed. statement_ is set only after the
    // driver accepted the text, so a failure leaves it as it was, null for both callers.
    HRESULT PrepareAnew() {
        odbc::Diagnostics diagnostics;
        std::unique_ptr<odbc::Statement> statement = connection_->NewStatement(diagnostics);
        if (!statement)
            return ReportDiagnostics(diagnostics, ICommandPrepare::iid);
        if (!statement->Prepare(text_))
            return ReportDiagnostics(statement->Errors(), ICommandPrepare::iid, DB_E_ERRORSINCOMMAND);
        statement_ = std::move(statement);
        // Taken again here because Execute reaches this method without passing through Prepare,
        // and the new statement must not be judged by the old one's count.
        forgottenAt_ = connection_->Forgotten();
        return S_OK;
    }
    HRESULT Unprepare() override {
        PutBackStatement();
        return S_OK;
    }

    // Gives the consumer's own descriptions if there are any, otherwise those DescribeMarkers
    // makes up from the marker count. The outputs are cleared first, so a failure leaves the
    // caller nothing to free. On success the caller owns both blocks; the names all lie in the
    // second one.
    HRESULT GetParameterInfo(DB_UPARAMS* count, DBPARAMINFO** info, OLECHAR** namesBuffer) override {
        if (!count || !info)
            return E_INVALIDARG;
        *count = 0;
        *info = nullptr;
        if (namesBuffer)
            *namesBuffer = nullptr;
        if (parameters_.empty())
            return DescribeMarkers(count, info, namesBuffer);
        // Each name takes its length and a terminator: "a" and "bcd" need 2 + 4 = 6 characters,
        // and the second name starts at index 2.
        std::size_t namesLength = 0;
        for (const ParameterInfo& parameter : parameters_)
            namesLength += parameter.name.size() + 1;
        auto* infos = static_cast<DBPARAMINFO*>(CoTaskMemAlloc(sizeof(DBPARAMINFO) * parameters_.size()));
        auto* names =
            namesBuffer ? static_cast<OLECHAR*>(CoTaskMemAlloc(sizeof(OLECHAR) * namesLength)) : nullptr;
        if (!infos || (namesBuffer && !names)) {
            // Either allocation may be the one that failed; CoTaskMemFree ignores null, so both
            // can be passed.
            CoTaskMemFree(infos);
            CoTaskMemFree(names);
            return E_OUTOFMEMORY;
        }
        OLECHAR* name = names;
        for (std::size_t i = 0; i < parameters_.size(); ++i) {
            const ParameterInfo& parameter = parameters_[i];
            DBPARAMINFO& out = infos[i];
            // CoTaskMemAlloc does not clear its memory. This also leaves pwszName null when the
            // caller asked for no names.
            out = DBPARAMINFO{};
            out.dwFlags = parameter.flags;
            out.iOrdinal = parameter.ordinal;
            out.ulParamSize = parameter.size;
            out.wType = parameter.type;
            if (name) {
                std::memcpy(name, parameter.name.c_str(), (parameter.name.size() + 1) * sizeof(OLECHAR));
                out.pwszName = name;
                name += parameter.name.size() + 1;
            }
        }
        *count = parameters_.size();
        *info = infos;
        if (namesBuffer)
            *namesBuffer = names;
        return S_OK;
    }
    // Without the consumer's descriptions every marker the driver counts is a long text: the drivers'
    // own types are guesses, and text converts to any of them on the server.
    HRESULT DescribeMarkers(DB_UPARAMS* count, DBPARAMINFO** info, OLECHAR** namesBuffer) {
        // Counting markers needs a prepared statement, so this may prepare the text, and the
        // statement then stays for the next Execute. Whatever Prepare returned, the caller sees
        // DB_E_PARAMUNAVAILABLE.
        if (!statement_ && (!hasText_ || FAILED(Prepare(0))))
            return DB_E_PARAMUNAVAILABLE;
        int markers = 0;
        if (!statement_->ParameterCount(markers))
            return DB_E_PARAMUNAVAILABLE;
        // Success with the count of 0 and the null pointers GetParameterInfo has already stored.
        if (markers == 0)
            return S_OK;
        auto* infos = static_cast<DBPARAMINFO*>(CoTaskMemAlloc(sizeof(DBPARAMINFO) * markers));
        // Markers have no names, so the buffer holds a single empty string and each pwszName stays
        // null. The caller still gets a block to free, as with described parameters.
        auto* names = namesBuffer ? static_cast<OLECHAR*>(CoTaskMemAlloc(sizeof(OLECHAR))) : nullptr;
        if (!infos || (namesBuffer && !names)) {
            CoTaskMemFree(infos);
            CoTaskMemFree(names);
            return E_OUTOFMEMORY;
        }
        for (int i = 0; i < markers; ++i) {
            infos[i] = DBPARAMINFO{};
            infos[i].dwFlags = DBPARAMFLAGS_ISINPUT | DBPARAMFLAGS_ISNULLABLE | DBPARAMFLAGS_ISLONG;
            infos[i].iOrdinal = static_cast<DBORDINAL>(i + 1);
            // All bits set stands for a size that is not known.
            infos[i].ulParamSize = ~DBLENGTH{0};
            infos[i].wType = DBTYPE_STR;
        }
        if (names)
            names[0] = u'\0';
        *count = static_cast<DB_UPARAMS>(markers);
        *info = infos;
        if (namesBuffer)
            *namesBuffer = names;
        return S_OK;
    }
    HRESULT MapParameterNames(DB_UPARAMS, LPCOLESTR[], DB_LPARAMS[]) override { return E_NOTIMPL; }
    // Replaces the whole set of descriptions instead of merging into it; a count of 0 clears it.
    // The new list is built aside and moved in at the end, so an unknown type name in the third
    // entry leaves the earlier descriptions untouched.
    HRESULT SetParameterInfo(DB_UPARAMS count, const DB_UPARAMS ordinals[],
                             const DBPARAMBINDINFO bindInfo[]) override {
        if (count == 0) {
            parameters_.clear();
            return S_OK;
        }
        if (!ordinals)
            return E_INVALIDARG;
        std::vector<ParameterInfo> parameters;
        for (DB_UPARAMS i = 0; i < count; ++i) {
            ParameterInfo parameter;
            parameter.ordinal = ordinals[i];
            if (bindInfo) {
                const DBPARAMBINDINFO& info = bindInfo[i];
                bool longData = false;
                if (!info.pwszDataSourceType ||
                    !TypeFromName(info.pwszDataSourceType, parameter.type, longData))
                    return ReportProblem("The parameter's data source type is not known",
                                         ICommandWithParameters::iid, E_INVALIDARG);
                // A missing name becomes an empty one, which GetParameterInfo reports as an empty
                // string.
                parameter.name = info.pwszName ? info.pwszName : u"";
                parameter.size = info.ulParamSize;
                parameter.flags = info.dwFlags | (longData ? DBPARAMFLAGS_ISLONG : 0);
            }
            parameters.push_back(std::move(parameter));
        }
        parameters_ = std::move(parameters);
        return S_OK;
    }

    HRESULT GetProperties(ULONG, const DBPROPIDSET[], ULONG* sets, DBPROPSET** properties) override {
        if (!sets || !properties)
            return E_INVALIDARG;
        *sets = 0;
        *properties = nullptr;
        return S_OK;
    }
    // Every rowset of this provider may be asked for IRowsetChange; the properties change nothing.
    HRESULT SetProperties(ULONG sets, DBPROPSET properties[]) override {
        if (sets && !properties)
            return E_INVALIDARG;
        for (ULONG s = 0; s < sets; ++s)
            for (ULONG p = 0; p < properties[s].cProperties; ++p)
                properties[s].rgProperties[p].dwStatus = DBPROPSTATUS_OK;
        return S_OK;
    }

    HRESULT AddRefAccessor(HACCESSOR accessor, DBREFCOUNT* references) override {
        return accessors_.AddRef(accessor, references);
    }
    // Only accessors flagged for parameter data are taken; one for row data alone gets
    // E_INVALIDARG from the table.
    HRESULT CreateAccessor(DBACCESSORFLAGS flags, DBCOUNTITEM count, const DBBINDING bindings[], DBLENGTH,
                           HACCESSOR* accessor, DBBINDSTATUS status[]) override {
        return accessors_.Create(DBACCESSOR_PARAMETERDATA, flags, count, bindings, accessor, status);
    }
    HRESULT GetBindings(HACCESSOR accessor, DBACCESSORFLAGS* flags, DBCOUNTITEM* count,
                        DBBINDING** bindings) override {
        return accessors_.Bindings(accessor, flags, count, bindings);
    }
    HRESULT ReleaseAccessor(HACCESSOR accessor, DBREFCOUNT* references) override {
        return accessors_.Release(accessor, references);
    }

    // Runs the text in a fixed order: drop a statement the server has lost, prepare if needed,
    // bind, run, and then look at the columns to tell a result set from a plain change. Binding
    // comes after preparing because it needs the marker count.
    HRESULT Execute(IUnknown* outer, REFIID riid, DBPARAMS* params, DBROWCOUNT* rowsAffected,
                    IUnknown** rowset) override {
        if (rowset)
            *rowset = nullptr;
        // -1 stands for a count that is not known, and it stays so for a statement that returns
        // rows.
        if (rowsAffected)
            *rowsAffected = -1;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Comes before the Forgotten() comparison, so that this command's own statement is judged
        // by the connection's state after the forgetting.
        if (dropsPrepared_)
            connection_->ForgetPrepared();
        // Gone on the server with the statements the connection kept.
        if (statement_ && forgottenAt_ != connection_->Forgotten())
            statement_.reset();
        if (!statement_) {
            const HRESULT hr = Prepare(0);
            if (FAILED(hr))
                return hr;
        }
        if (const HRESULT hr = BindOrDrop(params); FAILED(hr))
            return hr;
        // From here the local owns the statement and statement_ is null, so each early return
        // below destroys it, and the next Execute prepares again. Only the path without rows puts
        // it back.
        std::unique_ptr<odbc::Statement> statement = std::move(statement_);
        if (!statement->Execute()) {
            // A statement prepared for this very run cannot have been dropped earlier, so its
            // failure is reported at once.
            if (!statementWasKept_)
                return ReportDiagnostics(statement->Errors(), ICommand::iid, DB_E_ERRORSINCOMMAND);
            // The server may have dropped a kept or re-run statement behind our back (DEALLOCATE inside
            // a function): a failed statement changed nothing, so it runs once more, prepared anew with
            // the same values (the consumer's streams are read), and a failure is that statement's own.
            const std::unique_ptr<odbc::Statement> failed = std::move(statement);
            if (const HRESULT hr = PrepareAnew(); FAILED(hr))
                return hr;
            // PrepareAnew leaves its result in statement_; moving it out restores the rule that
            // the local is the sole owner.
            statement = std::move(statement_);
            // The values come from the failed statement, not from the consumer's buffer:
            // ReadParameter has already emptied and released the streams there. That is why the
            // failed one is held until the end of this block.
            if (!statement->BindTextsOf(*failed))
                return ReportDiagnostics(statement->Errors(), ICommand::iid);
            if (!statement->Execute())
                return ReportDiagnostics(statement->Errors(), ICommand::iid, DB_E_ERRORSINCOMMAND);
        }
        std::vector<odbc::Column> columns;
        if (!statement->Columns(columns))
            return ReportDiagnostics(statement->Errors(), ICommand::iid);
        // No columns means no result set, as after an UPDATE; a query that finds no rows still has
        // columns and goes on to the rowset.
        if (columns.empty()) {
            if (rowsAffected)
                *rowsAffected = statement->RowsAffected();
            // No cursor is open: the next Execute runs it again as it is, its values rebound.
            if (!statement->UnbindLongValues())
                return S_OK;
            // forgottenAt_ keeps its value from the time of preparing, so if the connection
            // forgets its statements between two runs, the next Execute still notices. The kept
            // flag is set because the server may drop the statement in the meantime, which earns
            // the next run its second try.
            statement_ = std::move(statement);
            statementWasKept_ = true;
            return S_OK;
        }
        // The statement has run, but the caller wants no rows; it is destroyed on return, and its
        // result set with it.
        if (!rowset || riid == IID_NULL)
            return S_OK;
        // The rowset takes over the statement, so several rowsets from one command do not share a
        // cursor.
        return CreateRowset(std::move(statement), std::move(columns), riid, rowset);
    }

private:
    // Not kept when the binding fails: the driver may have failed to describe the text (PostgreSQL's
    // counts no markers in a text the server refused), so the next command prepares it anew.
    HRESULT BindOrDrop(const DBPARAMS* params) {
        // With no parameter data, the values of an earlier run are unbound rather than sent again,
        // since a statement that is run repeatedly keeps its bindings.
        HRESULT hr = S_OK;
        if (params && params->pData)
            hr = BindParameters(*params);
        else if (!statement_->UnbindParameters())
            hr = ReportDiagnostics(statement_->Errors(), ICommand::iid);
        if (FAILED(hr))
            statement_.reset();
        return hr;
    }

    // Does nothing without a statement, which is the usual state after a run that returned rows.
    void PutBackStatement() {
        if (statement_)
            connection_->KeepPrepared(std::move(statement_));
    }

    // Each binding of the parameter accessor gives its ordinal's text; a status of
    // DBSTATUS_S_ISNULL gives NULL.
    HRESULT BindParameters(const DBPARAMS& params) {
        // Checks every ordinal before binding any value, then clears leftovers, then reads and
        // binds one value after another. An error in the middle leaves some markers with new
        // values and some with old, which is harmless only because BindOrDrop then discards the
        // statement.
        const Accessor* accessor = accessors_.Find(params.hAccessor);
        if (!accessor)
            return DB_E_BADACCESSORHANDLE;
        int markers = 0;
        if (!statement_->ParameterCount(markers))
            return ReportDiagnostics(statement_->Errors(), ICommand::iid);
        // AccessorTable::Create has refused ordinal 0, so with this upper limit each ordinal lies
        // between 1 and markers. BindsEveryBoundMarker relies on that when it indexes by ordinal
        // less one.
        for (const DBBINDING& binding : accessor->bindings)
            if (binding.iOrdinal > static_cast<DBORDINAL>(markers))
                return ReportProblem("A parameter is bound beyond the statement's markers", ICommand::iid,
                                     DB_E_ERRORSOCCURRED);
        // A value an earlier run bound where this accessor binds none must not run again.
        if (!BindsEveryBoundMarker(*accessor, markers) && !statement_->UnbindParameters())
            return ReportDiagnostics(statement_->Errors(), ICommand::iid);
        for (const DBBINDING& binding : accessor->bindings) {
            std::optional<std::string> value;
            // The status is looked at before the value: for a NULL the value's place in the buffer
            // is not read, and the optional stays empty.
            const bool isNull = (binding.dwPart & DBPART_STATUS) &&
                                *BoundPart<DBSTATUS>(params.pData, binding.obStatus) == DBSTATUS_S_ISNULL;
            if (!isNull && !ReadParameter(binding, params.pData, value)) {
                // The status goes back into the consumer's own buffer, and only if the binding has
                // a part for it.
                if (binding.dwPart & DBPART_STATUS)
                    *BoundPart<DBSTATUS>(params.pData, binding.obStatus) = DBSTATUS_E_CANTCONVERTVALUE;
                return ReportProblem("A parameter's value cannot be converted", ICommand::iid,
                                     DB_E_ERRORSOCCURRED);
            }
            // A text bound without a length ends at its first NUL and cannot get here with one; a
            // text with a length and a stream's content can.
            if (value && value->find('\0') != std::string::npos)
                return ReportProblem("A parameter's text holds a NUL character, which the database would cut "
                                     "it at",
                                     ICommand::iid, DB_E_ERRORSOCCURRED);
            // Texts go to the drivers as UTF-8, which a UTF-8 database checks.
            if (value)
                value = vlm::ValidUtf8(std::move(*value));
            // An empty optional binds NULL, while an optional that holds an empty string binds an
            // empty text.
            if (!statement_->BindText(static_cast<int>(binding.iOrdinal), std::move(value)))
                return ReportDiagnostics(statement_->Errors(), ICommand::iid);
        }
        return S_OK;
    }

    // Tells whether the accessor overwrites every value the statement still holds. If markers 1 to
    // 3 are bound and the accessor binds 1 and 3, binds_ is true, false, true, marker 2 would keep
    // its old value, and the answer is false. A marker that was never bound does not matter here.
    // Needs ordinals already checked against markers.
    bool BindsEveryBoundMarker(const Accessor& accessor, int markers) {
        binds_.assign(static_cast<std::size_t>(markers), false);
        for (const DBBINDING& binding : accessor.bindings)
            binds_[binding.iOrdinal - 1] = true;
        for (int ordinal = 1; ordinal <= markers; ++ordinal)
            if (statement_->IsBound(ordinal) && !binds_[ordinal - 1])
                return false;
        return true;
    }

    // An ordinal the consumer did not describe counts as DBTYPE_STR, the same default as in
    // ParameterInfo.
    DBTYPE DescribedType(DBORDINAL ordinal) const {
        for (const ParameterInfo& parameter : parameters_)
            if (parameter.ordinal == ordinal)
                return parameter.type;
        return DBTYPE_STR;
    }

    // Turns one bound value into text by the binding's type in the buffer, not by the described
    // type, which matters only for streams. Returns false for a type it does not handle or a
    // stream that fails, and leaves value empty then.
    bool ReadParameter(const DBBINDING& binding, void* data, std::optional<std::string>& value) const {
        const bool hasLength = binding.dwPart & DBPART_LENGTH;
        const DBLENGTH length = hasLength ? *BoundPart<DBLENGTH>(data, binding.obLength) : 0;
        void* place = BoundPart<void>(data, binding.obValue);
        switch (binding.wType) {
        case DBTYPE_STR: {
            const char* text = static_cast<const char*>(place);
            // Without a length the text ends at its NUL or at cbMaxLen, whichever comes first:
            // "abc" in a field of 10 bytes gives 3 characters, and a full field needs no
            // terminator.
            value =
                hasLength ? std::string(text, length) : std::string(text, strnlen(text, binding.cbMaxLen));
            return true;
        }
        case DBTYPE_WSTR: {
            const OLECHAR* text = static_cast<const OLECHAR*>(place);
            std::u16string wide;
            if (hasLength)
                wide.assign(text, length / sizeof(OLECHAR));
            else
                wide.assign(text, std::char_traits<char16_t>::length(text));
            value = vlm::WideToAnsi(wide);
            return true;
        }
        case DBTYPE_IUNKNOWN: {
            auto* stream = *static_cast<ISequentialStream**>(place);
            std::string bytes;
            if (stream) {
                const bool read = ReadStream(stream, bytes);
                // The reference in the buffer is given up here, before the result is checked, so a
                // failed read does not leak it. The stream can be read only once for each Execute.
                stream->Release();
                if (!read)
                    return false;
            }
            // A stream carries bare bytes, so the parameter's description decides what they are:
            // UTF-16 for DBTYPE_WSTR, otherwise text taken as it comes. A null stream gives an
            // empty text, not NULL.
            value =
                DescribedType(binding.iOrdinal) == DBTYPE_WSTR ? WideBytesToAnsi(bytes) : std::move(bytes);
            return true;
        }
        case DBTYPE_I4:
            value = std::to_string(*static_cast<const int32_t*>(place));
            return true;
        case DBTYPE_I8:
            value = std::to_string(*static_cast<const int64_t*>(place));
            return true;
        case DBTYPE_R8: {
            char text[32];
            // 17 significant digits bring any double back unchanged: 0.1 becomes
            // 0.10000000000000001. The longest result, such as -1.7976931348623157e+308, has 24
            // characters and fits.
            std::snprintf(text, sizeof text, "%.17g", *static_cast<const double*>(place));
            value = text;
            return true;
        }
        default:
            return false;
        }
    }

    // Shared, so the connection lives at least as long as the command that returns statements to
    // it in its destructor.
    std::shared_ptr<odbc::Connection> connection_;
    ComPtr<IUnknown> session_;
    std::string text_;
    bool hasText_ = false;
    bool dropsPrepared_ = false;
    // Null before preparing, during a run, after a failed one and after one that returned rows.
    std::unique_ptr<odbc::Statement> statement_;
    // statement_ was taken from the connection's kept statements or ran before, not prepared for this
    // Execute.
    bool statementWasKept_ = false;
    // The connection's Forgotten() when statement_ was prepared or taken.
    unsigned forgottenAt_ = 0;
    // Belongs to the command, not to the text: only SetParameterInfo changes it.
    std::vector<ParameterInfo> parameters_;
    AccessorTable accessors_;
    std::vector<bool> binds_; // by marker less one: whether the accessor of an Execute binds it
};
} // namespace

HRESULT CreateCommand(std::shared_ptr<odbc::Connection> connection, IUnknown* session, REFIID riid,
                      void** out) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    // Holds the new object across QueryInterface, so an interface the command does not have leaves
    // no object behind.
    ComPtr<Command> command;
    const HRESULT hr = vlm::CreateObject(command, std::move(connection), session);
    if (FAILED(hr))
        return hr;
    return command->QueryInterface(riid, out);
}
} // namespace vlm::oledb
