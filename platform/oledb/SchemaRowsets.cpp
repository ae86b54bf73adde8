// The schema rowsets of a session over the ODBC catalog. TABLES comes from SQLTables as it is read;
// COLUMNS is read whole so that DATA_TYPE can speak OLE DB type numbers; INDEXES merges SQLStatistics
// with SQLPrimaryKeys, since a driver's index list does not say which index is the primary key (and
// SQLite's integer primary key has no index at all).
#include "platform/oledb/ErrorRecords.h"
#include "platform/oledb/Provider.h"

#include <algorithm>
#include <map>

namespace vlm::oledb {
namespace schema_rowsets {

// A catalog answer is read into memory: more rows than a table's columns and index entries could
// ever fill are not read.
constexpr std::size_t kMaxCatalogRows = 65536;

// ODBC SQL type numbers and the OLE DB types they are read as.
struct TypePair {
    int sqlType;
    DBTYPE oledbType;
};
constexpr TypePair kTypes[] = {
    {1, DBTYPE_STR},          {12, DBTYPE_STR},         {-1, DBTYPE_STR},   // CHAR, VARCHAR, LONGVARCHAR
    {-8, DBTYPE_WSTR},        {-9, DBTYPE_WSTR},        {-10, DBTYPE_WSTR}, // the wide ones
    {5, DBTYPE_I2},           {4, DBTYPE_I4},           {-5, DBTYPE_I8},    // SMALLINT, INTEGER, BIGINT
    {-6, DBTYPE_UI1},                                                       // TINYINT
    {7, DBTYPE_R4},           {6, DBTYPE_R8},           {8, DBTYPE_R8},     // REAL, FLOAT, DOUBLE
    {2, DBTYPE_NUMERIC},      {3, DBTYPE_NUMERIC},                          // NUMERIC, DECIMAL
    {-7, DBTYPE_BOOL},                                                      // BIT
    {9, DBTYPE_DBDATE},       {91, DBTYPE_DBDATE},                          // DATE
    {10, DBTYPE_DBTIME},      {92, DBTYPE_DBTIME},                          // TIME
    {11, DBTYPE_DBTIMESTAMP}, {93, DBTYPE_DBTIMESTAMP},                     // TIMESTAMP
    {-2, DBTYPE_BYTES},       {-3, DBTYPE_BYTES},       {-4, DBTYPE_BYTES}, // the binary ones
    {-11, DBTYPE_GUID},                                                     // GUID
};

std::string OleDbTypeText(const std::string& sqlType) {
    int number = 0;
    try {
        number = std::stoi(sqlType);
    } catch (const std::exception&) {
        return sqlType;
    }
    for (const TypePair& pair : kTypes)
        if (pair.sqlType == number)
            return std::to_string(pair.oledbType);
    return std::to_string(DBTYPE_STR);
}

struct Answer {
    std::vector<odbc::Column> columns;
    std::deque<RowTexts> rows;
};

// Reads an executed catalog call whole.
bool ReadAll(odbc::Statement& statement, Answer& answer) {
    if (!statement.Columns(answer.columns))
        return false;
    while (answer.rows.size() < kMaxCatalogRows && statement.Fetch()) {
        RowTexts row(answer.columns.size());
        for (std::size_t i = 0; i < row.size(); ++i)
            if (!statement.Text(static_cast<int>(i + 1), row[i]))
                return false;
        answer.rows.push_back(std::move(row));
    }
    return !statement.Failed();
}

std::size_t IndexOf(const Answer& answer, const char* name) {
    for (std::size_t i = 0; i < answer.columns.size(); ++i)
        if (answer.columns[i].name == name)
            return i;
    return answer.columns.size();
}

std::string TextAt(const RowTexts& row, std::size_t index) {
    return index < row.size() && row[index] ? *row[index] : std::string();
}

// The ODBC catalog's columns under the OLE DB names of those the two share.
void RenameCatalogColumns(std::vector<odbc::Column>& columns) {
    for (odbc::Column& column : columns) {
        if (column.name == "TABLE_CAT")
            column.name = "TABLE_CATALOG";
        else if (column.name == "TABLE_SCHEM")
            column.name = "TABLE_SCHEMA";
        else if (column.name == "REMARKS")
            column.name = "DESCRIPTION";
    }
}

odbc::Column TextColumn(const char* name) {
    return {name, odbc::ColumnKind::Text, false, 128, true};
}

class Catalog {
public:
    explicit Catalog(odbc::Connection& connection) : connection_(connection) {}

    // Runs call on a new statement and reads its answer; on failure the error object is set and the
    // result is a failure.
    template <class Call> HRESULT Read(Call call, Answer& answer) {
        odbc::Diagnostics diagnostics;
        std::unique_ptr<odbc::Statement> statement = connection_.NewStatement(diagnostics);
        if (!statement)
            return ReportDiagnostics(diagnostics, IDBSchemaRowset::iid);
        if (!call(*statement) || !ReadAll(*statement, answer))
            return ReportDiagnostics(statement->Errors(), IDBSchemaRowset::iid);
        return S_OK;
    }

private:
    odbc::Connection& connection_;
};

HRESULT Columns(odbc::Connection& connection, const std::vector<std::optional<std::string>>& restrictions,
                REFIID riid, IUnknown** out) {
    Answer answer;
    const HRESULT hr =
        Catalog(connection)
            .Read([&](odbc::Statement& statement) { return statement.ColumnsOf(restrictions); }, answer);
    if (FAILED(hr))
        return hr;
    RenameCatalogColumns(answer.columns);
    const std::size_t type = IndexOf(answer, "DATA_TYPE");
    for (RowTexts& row : answer.rows)
        if (type < row.size() && row[type])
            row[type] = OleDbTypeText(*row[type]);
    return CreateRowset(std::move(answer.columns), std::move(answer.rows), riid, out);
}

struct IndexEntry {
    std::string catalog, schema, table, index, column, ordinal;
    bool unique = false;
    bool primary = false;
};

// The index entries of one table, its primary key marked, appended to entries.
HRESULT TableIndexes(Catalog& catalog, const std::vector<std::optional<std::string>>& table,
                     std::vector<IndexEntry>& all) {
    Answer statistics, keys;
    std::vector<IndexEntry> entries;
    HRESULT hr =
        catalog.Read([&](odbc::Statement& statement) { return statement.Statistics(table); }, statistics);
    if (SUCCEEDED(hr))
        hr = catalog.Read([&](odbc::Statement& statement) { return statement.PrimaryKeys(table); }, keys);
    if (FAILED(hr))
        return hr;

    const std::size_t nonUnique = IndexOf(statistics, "NON_UNIQUE"), name = IndexOf(statistics, "INDEX_NAME"),
                      kind = IndexOf(statistics, "TYPE"), position = IndexOf(statistics, "ORDINAL_POSITION"),
                      column = IndexOf(statistics, "COLUMN_NAME");
    for (const RowTexts& row : statistics.rows) {
        constexpr const char* kTableStatistic = "0"; // SQL_TABLE_STAT: a row about the table, no index
        if (TextAt(row, kind) == kTableStatistic || TextAt(row, column).empty())
            continue;
        entries.push_back({TextAt(row, 0), TextAt(row, 1), TextAt(row, 2), TextAt(row, name),
                           TextAt(row, column), TextAt(row, position), TextAt(row, nonUnique) == "0", false});
    }

    // The key's columns by sequence, and its name when the driver gives one.
    std::map<int, std::string> keyColumns;
    std::string keyName;
    const std::size_t keyColumn = IndexOf(keys, "COLUMN_NAME"), sequence = IndexOf(keys, "KEY_SEQ"),
                      pkName = IndexOf(keys, "PK_NAME");
    for (const RowTexts& row : keys.rows) {
        keyColumns[std::atoi(TextAt(row, sequence).c_str())] = TextAt(row, keyColumn);
        if (keyName.empty())
            keyName = TextAt(row, pkName);
    }
    std::vector<std::string> keyList;
    for (const auto& [_, text] : keyColumns)
        keyList.push_back(text);

    // The primary key's index: the one of its name, else a unique one over exactly its columns.
    bool found = false;
    std::map<std::string, std::vector<std::string>> indexColumns;
    std::map<std::string, bool> indexUnique;
    for (const IndexEntry& entry : entries) {
        indexColumns[entry.index].push_back(entry.column);
        indexUnique[entry.index] = entry.unique;
    }
    std::string keyIndex;
    if (!keyList.empty()) {
        if (!keyName.empty() && indexColumns.count(keyName))
            keyIndex = keyName;
        for (const auto& [index, list] : indexColumns)
            if (keyIndex.empty() && indexUnique[index] && list == keyList)
                keyIndex = index;
    }
    for (IndexEntry& entry : entries)
        if (!keyIndex.empty() && entry.index == keyIndex)
            entry.primary = found = true;
    if (!keyList.empty() && !found) {
        const std::string index = keyName.empty() ? "PrimaryKey" : keyName;
        const RowTexts& first = keys.rows.front();
        for (std::size_t i = 0; i < keyList.size(); ++i)
            entries.push_back({TextAt(first, 0), TextAt(first, 1), TextAt(first, 2), index, keyList[i],
                               std::to_string(i + 1), true, true});
    }

    all.insert(all.end(), entries.begin(), entries.end());
    return S_OK;
}

// OLE DB restrictions of INDEXES: catalog, schema, index name, type, table.
HRESULT Indexes(odbc::Connection& connection, const std::vector<std::optional<std::string>>& restrictions,
                REFIID riid, IUnknown** out) {
    const auto restriction = [&](std::size_t i) {
        return i < restrictions.size() ? restrictions[i] : std::nullopt;
    };
    std::vector<odbc::Column> columns = {TextColumn("TABLE_CATALOG"),    TextColumn("TABLE_SCHEMA"),
                                         TextColumn("TABLE_NAME"),       TextColumn("INDEX_NAME"),
                                         TextColumn("PRIMARY_KEY"),      TextColumn("UNIQUE"),
                                         TextColumn("ORDINAL_POSITION"), TextColumn("COLUMN_NAME")};
    columns[4].kind = columns[5].kind = odbc::ColumnKind::Boolean;
    columns[6].kind = odbc::ColumnKind::Integer;
    // SQLStatistics needs a table: without one every table of the catalog and schema is read.
    std::vector<std::vector<std::optional<std::string>>> tables;
    Catalog catalog(connection);
    if (restriction(4)) {
        tables.push_back({restriction(0), restriction(1), restriction(4)});
    } else {
        Answer listed;
        const std::vector<std::optional<std::string>> tableRestrictions = {restriction(0), restriction(1),
                                                                           std::nullopt, "TABLE"};
        const HRESULT hr = catalog.Read(
            [&](odbc::Statement& statement) { return statement.Tables(tableRestrictions); }, listed);
        if (FAILED(hr))
            return hr;
        const std::size_t name = IndexOf(listed, "TABLE_NAME");
        for (const RowTexts& row : listed.rows)
            if (name < row.size() && row[name])
                tables.push_back({row[0], row[1], row[name]});
    }
    std::vector<IndexEntry> entries;
    for (const auto& table : tables) {
        if (entries.size() >= kMaxCatalogRows)
            break;
        const HRESULT hr = TableIndexes(catalog, table, entries);
        if (FAILED(hr))
            return hr;
    }

    std::deque<RowTexts> rows;
    for (const IndexEntry& entry : entries) {
        if (restriction(2) && entry.index != *restriction(2))
            continue;
        const auto orNull = [](const std::string& text) {
            return text.empty() ? std::nullopt : std::optional<std::string>(text);
        };
        rows.push_back({orNull(entry.catalog), orNull(entry.schema), entry.table, entry.index,
                        entry.primary ? "1" : "0", entry.unique ? "1" : "0", entry.ordinal, entry.column});
    }
    return CreateRowset(std::move(columns), std::move(rows), riid, out);
}

HRESULT Tables(odbc::Connection& connection, const std::vector<std::optional<std::string>>& restrictions,
               REFIID riid, IUnknown** out) {
    odbc::Diagnostics diagnostics;
    std::unique_ptr<odbc::Statement> statement = connection.NewStatement(diagnostics);
    if (!statement)
        return ReportDiagnostics(diagnostics, IDBSchemaRowset::iid);
    std::vector<odbc::Column> columns;
    if (!statement->Tables(restrictions) || !statement->Columns(columns))
        return ReportDiagnostics(statement->Errors(), IDBSchemaRowset::iid);
    RenameCatalogColumns(columns);
    return CreateRowset(std::move(statement), std::move(columns), riid, out);
}

} // namespace schema_rowsets

HRESULT CreateSchemaRowset(odbc::Connection& connection, REFGUID schema,
                           const std::vector<std::optional<std::string>>& restrictions, REFIID riid,
                           IUnknown** out) {
    if (schema == DBSCHEMA_TABLES)
        return schema_rowsets::Tables(connection, restrictions, riid, out);
    if (schema == DBSCHEMA_COLUMNS)
        return schema_rowsets::Columns(connection, restrictions, riid, out);
    if (schema == DBSCHEMA_INDEXES)
        return schema_rowsets::Indexes(connection, restrictions, riid, out);
    return E_INVALIDARG; // DB_E_NOTSUPPORTED in spirit: only these three are served
}
} // namespace vlm::oledb
