/*
 * Builds SQL for one table from parallel lists of columns, roles and variables, runs it with bound
 * parameters and writes the first row back into variables. A builder resets the shared state
 * through Start, then fills parameters_ in the order of its ? marks and resultFields_ in the order
 * of its result columns; Run and FetchResult match both by position alone. A statement therefore
 * has to be run and fetched before the next builder is called. For an update by key,
 * FetchResult(true) after the key select fills lookups_, which BuildUpdateByKey then binds.
 */
#include "database/TableStatement.h"

#include "database/FieldVariable.h"
#include "database/OLEDBException.h"
#include "database/PreparedCommand.h"
#include "database/SchemaRows.h"
#include "framework/host/DebugOutput.h"
#include "framework/interfaces/LogTypes.h"
#include "framework/layers/DescriptorText.h"
#include "framework/text/BstrText.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/Bstr.h"
#include "platform/com/Memory.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/AsciiCase.h"
#include "platform/win32/CodePage.h"

#include <cstring>
#include <optional>

namespace table_statement {
namespace {
bool IsConditionRole(const std::string& role) {
    return role == "Key" || role == "Autokey" || role == "Search";
}
bool IsKeyRole(const std::string& role) {
    return role == "Key" || role == "Autokey";
}
bool IsResultRole(const std::string& role) {
    return role == "Update" || role == "Result";
}

std::string Lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(vlm::AsciiLower(static_cast<unsigned char>(c)));
    return text;
}

// Key values read from a row: numbers count as text here, so a numeric key finds its row again.
bool NumberText(DBTYPE type, const void* value, std::string& text) {
    // The value is read through a cast, so type must name the width actually stored there. Other
    // types answer false and leave text alone, which FetchResult turns into a warning and an empty
    // value.
    switch (type) {
    case DBTYPE_I2:
        text = std::to_string(*static_cast<const int16_t*>(value));
        return true;
    case DBTYPE_I4:
        text = std::to_string(*static_cast<const int32_t*>(value));
        return true;
    case DBTYPE_I8:
        text = std::to_string(*static_cast<const int64_t*>(value));
        return true;
    default:
        return false;
    }
}
} // namespace
} // namespace table_statement

CKVBTableStatement::CKVBTableStatement(IOpenRowset* session, const KVBTableFields& fields,
                                       const KVBVariableTree& variables, IKVBDebugger* debugger,
                                       std::string table)
    : session_(session), fields_(fields), variables_(variables), debugger_(debugger),
      table_(std::move(table)) {}

void CKVBTableStatement::DebugLine(const std::string& text) const {
    if (debugger_)
        debugger_->WriteLog(KVBBstrText(text).Get(), kKVBLogPlain, nullptr);
}

// The reset leaves lookups_ out on purpose of the key update: BuildUpdateByKey starts here too and
// still needs the values the key select collected. Only the read position goes back to 0.
void CKVBTableStatement::Start(std::string& sql, const char* head) {
    sql = head;
    parameters_.clear();
    resultFields_.clear();
    failed_ = false;
    problem_.clear();
    nextLookup_ = 0;
}

// Keeps the first problem only. The flag ends the field loops of Conditions, SetEntries and
// BuildInsert, and makes their builders answer -1, so callers of BindParameter need not look at
// its result.
void CKVBTableStatement::Fail(const std::string& problem) {
    if (!failed_)
        problem_ = problem;
    failed_ = true;
}

// Called once for each variable-backed ? just written, so that the position in parameters_ is the
// ordinal of the mark. Nothing is added on failure; the statement is then unusable and failed_
// says so.
bool CKVBTableStatement::BindParameter(const std::string& column, const std::string& variable) {
    const ComPtr<IDispatch> object = variables_.Lookup(variable.c_str());
    vlm::Variant value;
    if (!object || FAILED(GetVariableValueEx(object.Get(), value.Get()))) {
        Fail("The variable " + variable + " for the field " + column + " cannot be read");
        return false;
    }
    // A variable no parser filled holds nothing, as an empty one.
    if (value.Type() != VT_BSTR && value.Type() != VT_EMPTY && value.Type() != VT_NULL) {
        Fail("The variable " + variable + " for the field " + column + " holds no text");
        return false;
    }
    Parameter parameter;
    parameter.column = vlm::AnsiToWide(column);
    if (value.Type() == VT_BSTR)
        parameter.text = KVBValueText(value.Get()->bstrVal);
    // Counts the units of the widened text plus one for a terminator: "abc" gives 4, and an empty
    // value still gives 1.
    parameter.size = vlm::AnsiToWide(parameter.text).size() + 1;
    parameters_.push_back(std::move(parameter));
    DebugLine("Bind parameter " + std::to_string(parameters_.size()) + " for field: [" + column +
              "] from variable: [" + variable + "]");
    return true;
}

void CKVBTableStatement::BindLookupValue(const std::string& column, const std::string& value) {
    Parameter parameter;
    parameter.column = vlm::AnsiToWide(column);
    parameter.text = value;
    parameter.size = value.size() + 1;
    parameters_.push_back(std::move(parameter));
    DebugLine("Bind parameter " + std::to_string(parameters_.size()) + " for field: [" + column +
              "] from: [" + table_ + "." + column + "]");
}

// Three selections are in use: both flags false takes Key, Autokey and Search fields that name a
// variable; searchOnly takes just the Search fields among them; keysOnly takes the key fields and
// binds collected values instead of variables. keysOnly wins if both are set.
void CKVBTableStatement::Conditions(std::string& sql, bool keysOnly, bool searchOnly) {
    sql += " WHERE ";
    bool first = true;
    for (std::size_t i = 0; i < fields_.columns.size() && !failed_; ++i) {
        const std::string& role = fields_.roles[i];
        const bool wanted = keysOnly
                                ? table_statement::IsKeyRole(role)
                                : (searchOnly ? role == "Search" : table_statement::IsConditionRole(role));
        if (role.empty() || !wanted)
            continue;
        // A key field without a variable is not skipped here, since BuildKeySelect selects it as
        // well. Skipping it on one side only would shift each later key to its neighbour's value.
        if (keysOnly) {
            // Every key is bound to the value the key select read for it.
            if (nextLookup_ >= lookups_.size()) {
                // FetchResult leaves lookups_ empty when the key select finds no row, so the
                // update that follows stops here.
                Fail("The key select read no value for the key field " + fields_.columns[i]);
                return;
            }
            sql += (first ? "" : " and ") + fields_.columns[i] + "=?";
            BindLookupValue(fields_.columns[i], lookups_[nextLookup_++]);
        } else {
            if (fields_.variables[i].empty())
                continue;
            sql += (first ? "" : " and ") + fields_.columns[i] + "=?";
            BindParameter(fields_.columns[i], fields_.variables[i]);
        }
        first = false;
    }
}

bool CKVBTableStatement::SetEntries(std::string& sql) {
    bool first = true;
    for (std::size_t i = 0; i < fields_.columns.size() && !failed_; ++i) {
        if (fields_.roles[i] != "Update" || fields_.variables[i].empty())
            continue;
        const KVBFieldVariable entry = KVBParseFieldVariable(fields_.variables[i]);
        if (entry.updatePart.empty())
            continue;
        sql += (first ? "" : ",") + fields_.columns[i] + "=";
        // A literal goes into the SQL text as it stands and takes no parameter, so it does not
        // move the ordinals of the ? marks around it.
        if (entry.updateLiteral) {
            sql += entry.updatePart;
        } else {
            sql += "?";
            BindParameter(fields_.columns[i], entry.updatePart);
        }
        first = false;
    }
    return !first;
}

// With fields Id (Key, variable a), Name (Result, variable b) and Note (Result, no variable) on
// table t this gives "SELECT Name FROM t WHERE Id=?", resultFields_ {1} and the answer 1.
int CKVBTableStatement::BuildSelect(std::string& sql) {
    Start(sql, "SELECT ");
    bool first = true;
    for (std::size_t i = 0; i < fields_.columns.size(); ++i)
        if (table_statement::IsResultRole(fields_.roles[i]) && !fields_.variables[i].empty()) {
            sql += (first ? "" : ",") + fields_.columns[i];
            resultFields_.push_back(i);
            first = false;
        }
    sql += " FROM " + table_;
    Conditions(sql, false, false);
    return failed_ ? -1 : static_cast<int>(parameters_.size());
}

int CKVBTableStatement::BuildInsert(std::string& sql) {
    Start(sql, "INSERT INTO ");
    sql += table_ + "(";
    // Grows in step with the column list, so the n-th value belongs to the n-th column. Parameters
    // are bound as their ? is added here, which keeps their order right although this text is
    // appended last.
    std::string values;
    bool first = true;
    for (std::size_t i = 0; i < fields_.columns.size() && !failed_; ++i) {
        const std::string& role = fields_.roles[i];
        // Autokey is left out because the database assigns that value; AddReturning or
        // BuildSelectMaxAutokey fetches it afterwards.
        if (role.empty() || role == "Unused" || role == "Autokey" || fields_.variables[i].empty())
            continue;
        const KVBFieldVariable entry = KVBParseFieldVariable(fields_.variables[i]);
        sql += (first ? "" : ",") + fields_.columns[i];
        values += first ? "" : ",";
        if (entry.insertLiteral) {
            values += entry.insertPart;
        } else {
            values += "?";
            if (entry.insertPart.empty())
                Fail("The field " + fields_.columns[i] + " names no variable to insert");
            else
                BindParameter(fields_.columns[i], entry.insertPart);
        }
        first = false;
    }
    sql += ") VALUES(" + values + ")";
    return failed_ ? -1 : static_cast<int>(parameters_.size());
}

// Must come after BuildInsert, which leaves resultFields_ empty: that list serves here both as the
// test for the first key and as the test for having found one. An Autokey field Id appends "
// RETURNING CAST(Id AS VARCHAR(40))", and FetchResult can then fill its variable.
bool CKVBTableStatement::AddReturning(std::string& sql) {
    std::string keys;
    for (std::size_t i = 0; i < fields_.columns.size(); ++i)
        if (fields_.roles[i] == "Autokey" && !fields_.variables[i].empty()) {
            keys += (resultFields_.empty() ? "" : ",") + std::string("CAST(") + fields_.columns[i] +
                    " AS VARCHAR(40))";
            resultFields_.push_back(i);
        }
    if (resultFields_.empty())
        return false;
    sql += " RETURNING " + keys;
    return true;
}

bool CKVBTableStatement::Prepares(const std::string& sql) {
    try {
        // If this throws, neither the command nor its text has changed, so the two still belong
        // together.
        prepared_ = KVBPrepareCommand(session_, sql);
        preparedText_ = sql;
        return true;
    } catch (const COLEDBException&) {
        // GetErrorInfo takes the error object off the thread; left there, it could be reported as
        // the cause of a later failure.
        ComPtr<IErrorInfo> dropped;
        GetErrorInfo(0, dropped.ReleaseAndGetAddressOf());
        return false;
    }
}

int CKVBTableStatement::BuildUpdate(std::string& sql) {
    Start(sql, "UPDATE ");
    sql += table_ + " SET ";
    // SET entries come before the conditions because parameters are positional: two entries and
    // one key bind as 1, 2 and 3.
    SetEntries(sql);
    Conditions(sql, false, false);
    return failed_ ? -1 : static_cast<int>(parameters_.size());
}

int CKVBTableStatement::BuildDelete(std::string& sql) {
    Start(sql, "DELETE FROM ");
    sql += table_;
    Conditions(sql, false, false);
    return failed_ ? -1 : static_cast<int>(parameters_.size());
}

// Reads the key columns of the row that the Search fields describe. Their order here is the order
// in which FetchResult collects them and Conditions later uses them up, so both sides must keep
// the same role test and field order.
int CKVBTableStatement::BuildKeySelect(std::string& sql) {
    Start(sql, "SELECT ");
    bool first = true;
    for (std::size_t i = 0; i < fields_.columns.size(); ++i)
        if (table_statement::IsKeyRole(fields_.roles[i])) {
            sql += (first ? "" : ",") + fields_.columns[i];
            resultFields_.push_back(i);
            first = false;
        }
    sql += " FROM " + table_;
    Conditions(sql, false, true);
    return failed_ ? -1 : static_cast<int>(parameters_.size());
}

// Needs a key select run and fetched with collect before it. With one SET variable and the keys 7
// and "A" collected, parameter 1 is the new value, 2 is 7 and 3 is "A".
int CKVBTableStatement::BuildUpdateByKey(std::string& sql) {
    Start(sql, "UPDATE ");
    sql += table_ + " SET ";
    SetEntries(sql);
    Conditions(sql, true, false);
    return failed_ ? -1 : static_cast<int>(parameters_.size());
}

int CKVBTableStatement::BuildSelectMaxAutokey(std::vector<std::string>& candidates) {
    std::string unused;
    // There are several texts to build, so the head goes into a throwaway string; the call is made
    // for its reset of resultFields_ and parameters_.
    Start(unused, "");
    candidates.clear();
    std::string maxima;
    for (std::size_t i = 0; i < fields_.columns.size(); ++i) {
        if (fields_.roles[i] != "Autokey")
            continue;
        // The variable is read only to check that it can be read and holds text or nothing. Its
        // value is not used, as it is about to be overwritten by the key.
        const ComPtr<IDispatch> object = variables_.Lookup(fields_.variables[i].c_str());
        vlm::Variant value;
        if (!object || FAILED(GetVariableValueEx(object.Get(), value.Get())) ||
            (value.Type() != VT_BSTR && value.Type() != VT_EMPTY && value.Type() != VT_NULL))
            return -1;
        maxima += (resultFields_.empty() ? "" : ",") + std::string("CAST(max(") + fields_.columns[i] +
                  ") AS VARCHAR(40))";
        resultFields_.push_back(i);
    }
    if (resultFields_.empty())
        return 0;
    std::string keys;
    for (std::size_t field : resultFields_)
        keys +=
            (keys.empty() ? "" : ",") + std::string("CAST(") + fields_.columns[field] + " AS VARCHAR(40))";
    // Each candidate returns its columns in the order of resultFields_, so FetchResult works the
    // same whichever of them the provider accepts.
    candidates.push_back("SELECT " + keys + " FROM " + table_ + " WHERE rowid = last_insert_rowid()");
    // lastval() gives a single value, so it can't serve a table with two Autokey fields.
    if (resultFields_.size() == 1)
        candidates.push_back("SELECT CAST(lastval() AS VARCHAR(40))");
    candidates.push_back("SELECT " + maxima + " FROM " + table_);
    return static_cast<int>(resultFields_.size());
}

void CKVBTableStatement::Run(const std::string& sql, bool updatable) {
    // Accessors belong to the object they were made on, so the column values go before their
    // rowset, and the parameter values before command_ is replaced below.
    columnValues_.Release();
    rowset_ = nullptr;
    parameterValues_.Release();
    streams_.clear();
    KVBWriteDebugLogLines(debugger_, "Execute SQL Code", sql.c_str(), nullptr);

    // A prepared command is used only for exactly the text it was prepared from. For any other
    // text a fresh one is made, and the next line drops the old one.
    command_ = prepared_ && preparedText_ == sql ? std::move(prepared_) : KVBPrepareCommand(session_, sql);
    prepared_ = nullptr;
    ComPtr<ICommandText> text;
    ComPtr<ICommandPrepare> prepare;
    KVBThrowIfOLEDBFailed(command_.As(text), session_, IOpenRowset::iid);
    KVBThrowIfOLEDBFailed(command_.As(prepare), session_, IOpenRowset::iid);

    if (!parameters_.empty()) {
        HRESULT hr = parameterValues_.BindParameters(command_.Get());
        // The provider can't derive the parameters by itself here. They are described to it by
        // hand, the command is prepared again with that description, and the binding is tried a
        // second time.
        if (hr == DB_E_PARAMUNAVAILABLE) {
            ComPtr<ICommandWithParameters> described;
            KVBThrowIfOLEDBFailed(command_.As(described), session_, IOpenRowset::iid);
            std::u16string type = u"DBTYPE_LONGVARCHAR";
            std::vector<DB_UPARAMS> ordinals;
            std::vector<DBPARAMBINDINFO> infos;
            // Ordinals count from 1 while parameters_ counts from 0. The infos hold pointers into
            // type and parameters_, so neither may change until SetParameterInfo has returned.
            for (std::size_t i = 0; i < parameters_.size(); ++i) {
                ordinals.push_back(i + 1);
                infos.push_back({type.data(), parameters_[i].column.data(), parameters_[i].size,
                                 DBPARAMFLAGS_ISINPUT | DBPARAMFLAGS_ISNULLABLE, 0, 0});
            }
            KVBThrowIfOLEDBFailed(described->SetParameterInfo(infos.size(), ordinals.data(), infos.data()),
                                  session_, IOpenRowset::iid);
            KVBThrowIfOLEDBFailed(prepare->Prepare(0), session_, IOpenRowset::iid);
            hr = parameterValues_.BindParameters(command_.Get());
        }
        KVBThrowIfOLEDBFailed(hr, session_, IOpenRowset::iid);
        FillParameters();
    }

    HRESULT hr = S_OK;
    if (updatable) {
        // Rowset properties are set on the command and take effect when it is executed, so this
        // can't move below Execute.
        hr = KVBRequestChangeableRowset(command_.Get());
        KVBThrowIfOLEDBFailed(hr, session_, IOpenRowset::iid);
    }
    DBPARAMS params{parameterValues_.Buffer(), 1, parameterValues_.Handle()};
    ComPtr<IUnknown> rowset;
    hr = text->Execute(nullptr, IRowset::iid, parameters_.empty() ? nullptr : &params, nullptr,
                       rowset.ReleaseAndGetAddressOf());
    KVBThrowIfOLEDBFailed(hr, session_, IOpenRowset::iid);
    // A statement without a result may leave this null; rowset_ then stays null and FetchResult
    // returns at once, leaving the variables as they are.
    if (rowset) {
        KVBThrowIfOLEDBFailed(rowset.As(rowset_), session_, IOpenRowset::iid);
        // Columns come as text, so that a number reaches its variable as Database Access gives it.
        KVBThrowIfOLEDBFailed(columnValues_.BindColumns(rowset.Get(), true), session_, IOpenRowset::iid);
    }
}

void CKVBTableStatement::FillParameters() {
    // The provider's count of parameters can differ from ours, so only positions known to both are
    // filled.
    const std::size_t count = std::min(parameters_.size(), parameterValues_.Count());
    for (std::size_t i = 0; i < count; ++i) {
        const KVBBoundPart* part = parameterValues_.Find(i + 1);
        if (!part)
            continue;
        const Parameter& parameter = parameters_[i];
        const std::string& text = parameter.text;
        // An empty text becomes NULL unless the column is declared NOT NULL. The schema is asked
        // only for empty values, so a run without any never reads it.
        const bool null = text.empty() && !RefusesNull(parameter.column);
        std::size_t kept = 0;
        // FillText stands first in the test so that the value is stored with or without a
        // debugger; without one only the check for a cut value is skipped.
        if (!parameterValues_.FillText(*part, null ? std::nullopt : std::optional<std::string>(text),
                                       streams_, &kept) ||
            !debugger_)
            continue;
        // Measured in the unit of the parameter's own type, wide characters or bytes, so that it
        // can be compared with kept: 10 characters of which 4 are kept give "cut to 4 of its 10".
        const std::size_t whole = part->type == DBTYPE_WSTR ? vlm::AnsiToWide(text).size() : text.size();
        if (kept < whole)
            DebugLine("Warning: The value for " + vlm::WideToAnsi(parameter.column) + " is cut to " +
                      std::to_string(kept) + " of its " + std::to_string(whole) +
                      " characters, the parameter's size");
    }
}

bool CKVBTableStatement::RefusesNull(const std::u16string& column) {
    if (!notNull_) {
        // Made before the read, so a failed read leaves an empty set that counts as known: the
        // schema is not asked again, and each column is taken to accept NULL.
        notNull_.emplace();
        std::vector<KVBSchemaRow> rows;
        if (SUCCEEDED(
                KVBReadSchemaRows(session_, DBSCHEMA_COLUMNS, {std::nullopt, std::nullopt, table_}, rows))) {
            for (KVBSchemaRow& row : rows)
                if (row["NULLABLE"] == "0")
                    notNull_->insert(table_statement::Lowered(row["COLUMN_NAME"]));
        } else {
            ComPtr<IErrorInfo> dropped;
            GetErrorInfo(0, dropped.ReleaseAndGetAddressOf());
        }
    }
    // Both sides are lowered, because the column name in the field list may differ in case from
    // the one in the schema.
    return notNull_->count(table_statement::Lowered(vlm::WideToAnsi(column))) != 0;
}

// A name that isn't found is passed over silently, whereas BindParameter fails the statement for
// it.
void CKVBTableStatement::SetVariable(const std::string& name, const std::u16string& value) {
    const ComPtr<IDispatch> object = variables_.Lookup(name.c_str());
    if (!object)
        return;
    vlm::Variant text{std::u16string_view(value)};
    PutVariableValueEx(object.Get(), text.Get());
    if (debugger_) {
        DebugLine("Setup variable: " + name);
        KVBWriteDebugLogLines(debugger_, "Variable data", vlm::WideToAnsi(value).c_str(), nullptr);
    }
}

bool CKVBTableStatement::FetchResult(bool collect) {
    if (!rowset_)
        return true;
    lookups_.clear();
    const HRESULT moved = columnValues_.MoveFirst(rowset_.Get());
    KVBThrowIfOLEDBFailed(moved, session_, IOpenRowset::iid);
    // DB_S_ENDOFROWSET is a success code, so it passes the check above and has to be tested for
    // itself. lookups_ is already empty at this point, and CollectedKeys answers 0.
    if (moved == DB_S_ENDOFROWSET) {
        DebugLine("Warning: SQL query returned empty row");
        for (std::size_t field : resultFields_)
            SetVariable(fields_.variables[field], u"");
        return true;
    }
    ComPtr<IColumnsInfo> columns;
    KVBThrowIfOLEDBFailed(rowset_.As(columns), session_, IOpenRowset::iid);
    DBORDINAL count = 0;
    DBCOLUMNINFO* info = nullptr;
    OLECHAR* strings = nullptr;
    KVBThrowIfOLEDBFailed(columns->GetColumnInfo(&count, &info, &strings), session_, IOpenRowset::iid);
    CoTaskMemFree(info);
    CoTaskMemFree(strings);
    // Column c belongs to field resultFields_[c]: with {1, 3}, the second column goes into the
    // variable of field 3. The double bound covers a provider that returns more or fewer columns
    // than were asked for.
    for (std::size_t c = 0; c < columnValues_.Count() && c < resultFields_.size(); ++c) {
        const KVBBoundPart& part = columnValues_.Part(c);
        const std::string& name = fields_.variables[resultFields_[c]];
        const DBSTATUS status = columnValues_.Status(part);
        std::optional<std::u16string> value;
        if (status == DBSTATUS_S_ISNULL) {
            value = u"";
        } else if (status == DBSTATUS_S_OK) {
            if (part.type == DBTYPE_STR) {
                value = vlm::AnsiToWide(columnValues_.At<char>(part.value));
            } else if (part.type == DBTYPE_WSTR) {
                value = std::u16string(columnValues_.At<OLECHAR>(part.value));
            } else if (part.type == DBTYPE_IUNKNOWN) {
                // A long column arrives as a stream, and part.type no longer tells what its bytes
                // are; ownType does, and chooses between wide and narrow text.
                ISequentialStream* stream = *columnValues_.At<ISequentialStream*>(part.value);
                const std::string bytes = stream ? KVBReadWholeStream(stream) : std::string();
                if (part.ownType == DBTYPE_WSTR) {
                    // Halving rounds down, so an odd last byte is left out: 7 bytes give 3
                    // characters.
                    std::u16string wide(bytes.size() / 2, u'\0');
                    std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
                    value = wide;
                } else if (part.ownType == DBTYPE_STR) {
                    value = vlm::AnsiToWide(bytes.c_str());
                }
            } else if (std::string number;
                       table_statement::NumberText(part.type, columnValues_.At<void>(part.value), number)) {
                value = vlm::AnsiToWide(number);
            } else {
                DebugLine("Warning: Can't convert " + std::to_string(part.type) + " to string!");
            }
        }
        // Never the value of an earlier row, perhaps another message's.
        if (!value)
            value = u"";
        SetVariable(name, *value);
        // One entry is added per column even for NULL or an unconvertible value, which keeps the
        // positions in step with the key fields.
        if (collect)
            lookups_.push_back(vlm::WideToAnsi(*value));
    }
    return true;
}
