// The provider through its interfaces, as a consumer drives it, against SQLite's ODBC driver.
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Memory.h"
#include "platform/oledb/DataLinks.h"
#include "platform/oledb/Odbc.h"
#include "platform/oledb/OleDb.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace provider_test {

constexpr const char* kSqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// Makes a new folder and removes it, with what is in it, when it goes out of scope. Declare it
// before whatever opens files in it, so that it is destroyed last. Path() is empty when the folder
// could not be made.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "oledb-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The ODBC string stands in double quotes because its own semicolons would otherwise end the value
// of Extended Properties.
std::u16string SqliteInit(const std::string& file) {
    return vlm::AnsiToWide("Provider=MSDASQL;Extended Properties=\"DRIVER=" + std::string(kSqliteDriver) +
                           ";Database=" + file + "\"");
}

// Takes a consumer's whole route: the data-link service makes a data source from init, Initialize
// connects it, and it creates a session. The first failure is returned with session untouched and
// the error info left for LastErrorText. The data source is released on return, so the session has
// to keep the connection alive by itself.
HRESULT OpenSession(const std::u16string& init, ComPtr<IOpenRowset>& session) {
    ComPtr<IDataInitialize> service;
    HRESULT hr = CoCreateInstance(CLSID_MSDAINITIALIZE, nullptr, CLSCTX_INPROC_SERVER, IDataInitialize::iid,
                                  reinterpret_cast<void**>(service.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> source;
    hr = service->GetDataSource(nullptr, CLSCTX_INPROC_SERVER, init.c_str(), IDBInitialize::iid,
                                source.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    ComPtr<IDBInitialize> initialize;
    source.As(initialize);
    // A data source can be made from a string that connects to nothing; such a string fails here.
    hr = initialize->Initialize();
    if (FAILED(hr))
        return hr;
    ComPtr<IDBCreateSession> creator;
    source.As(creator);
    ComPtr<IUnknown> created;
    hr = creator->CreateSession(nullptr, IOpenRowset::iid, created.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    return created.As(session);
}

// Joins the records of the thread's error object, one "source: description" line per record. As
// COM defines GetErrorInfo, it takes the object away from the thread, so a second call without a
// new failure finds none.
std::string LastErrorText() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK)
        return "(none)";
    ComPtr<IErrorRecords> records;
    if (FAILED(info.As(records)))
        return "(no records)";
    ULONG count = 0;
    records->GetRecordCount(&count);
    std::string text;
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IErrorInfo> record;
        records->GetErrorInfo(i, LOCALE_USER_DEFAULT, record.ReleaseAndGetAddressOf());
        vlm::Bstr source, description;
        record->GetSource(source.ReleaseAndGetAddressOf());
        record->GetDescription(description.ReleaseAndGetAddressOf());
        text += vlm::WideToAnsi(source.View()) + ": " + vlm::WideToAnsi(description.View()) + "\n";
    }
    return text;
}

// Text parameters as a consumer binds them when the provider cannot describe them: long text in
// streams. Each value is given as ANSI bytes; nullopt is NULL.
class StreamValue final : public ISequentialStream {
public:
    explicit StreamValue(std::string bytes) : bytes_(std::move(bytes)) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // No references are counted: the streams live in a vector of the caller, so Release must not
    // delete them, and the vector has to outlive the Execute that reads them.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        // Gives at most what is left: with 5 bytes left and 8 asked for it copies 5 and returns
        // S_FALSE. Asked for exactly 5 it returns S_OK, and the next Read gives 0 bytes and
        // S_FALSE.
        const std::size_t count = std::min<std::size_t>(cb, bytes_.size() - position_);
        std::memcpy(pv, bytes_.data() + position_, count);
        position_ += count;
        *read = static_cast<ULONG>(count);
        return count == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

private:
    std::string bytes_;
    // Not wound back after reading, so a stream serves one run; a second run needs a new
    // StreamValue.
    std::size_t position_ = 0;
};

// What a statement gave. In rows, nullopt is NULL, which keeps it apart from an empty text. When
// there was no rowset, names stays empty, while a rowset without rows still has its names: tests
// tell the two apart by that.
struct Result {
    HRESULT hr = S_OK;
    std::vector<std::u16string> names;
    std::vector<DBTYPE> types;
    std::vector<std::vector<std::optional<std::string>>> rows;
};

// Every row of a rowset, text columns as text, long ones through streams.
void ReadRows(IUnknown* rowsetObject, Result& result) {
    ComPtr<IColumnsInfo> columns;
    QueryInterfaceTo(rowsetObject, columns);
    DBORDINAL columnCount = 0;
    DBCOLUMNINFO* info = nullptr;
    OLECHAR* strings = nullptr;
    EXPECT_EQ(columns->GetColumnInfo(&columnCount, &info, &strings), S_OK);
    // Every column read as text of up to 64 bytes, long ones through a stream.
    struct Cell {
        // Room for 63 bytes and the terminating zero that OLE DB writes after DBTYPE_STR; a longer
        // value would be reported as truncated and fail the status check below.
        char text[64];
        ISequentialStream* stream;
        DBLENGTH length;
        DBSTATUS status;
    };
    // The row buffer given to GetData: one Cell per column, with the bindings below made of
    // offsets into this array.
    std::vector<Cell> cells(columnCount);
    std::vector<DBBINDING> bindings;
    // Says which interface a long column is to be read through. The bindings share it by pointer,
    // so it has to live until the accessor is created.
    DBOBJECT streamObject{0, ISequentialStream::iid};
    for (DBORDINAL c = 0; c < columnCount; ++c) {
        // A column may have no name; the empty one added for it keeps names in step with the
        // ordinals.
        result.names.push_back(info[c].pwszName ? info[c].pwszName : u"");
        result.types.push_back(info[c].wType);
        const bool isLong = info[c].dwFlags & DBCOLUMNFLAGS_ISLONG;
        DBBINDING binding{};
        // Columns are numbered from 1 in OLE DB, where ordinal 0 is the bookmark.
        binding.iOrdinal = c + 1;
        // Offsets count from the start of the row buffer: for the second column c is 1, so its
        // parts lie one sizeof(Cell) further on. A long column uses the stream member and the
        // others the text member.
        binding.obValue = c * sizeof(Cell) + (isLong ? offsetof(Cell, stream) : offsetof(Cell, text));
        binding.obLength = c * sizeof(Cell) + offsetof(Cell, length);
        binding.obStatus = c * sizeof(Cell) + offsetof(Cell, status);
        binding.dwPart = DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS;
        binding.cbMaxLen = isLong ? sizeof(ISequentialStream*) : 64;
        binding.wType = isLong ? DBTYPE_IUNKNOWN : DBTYPE_STR;
        binding.pObject = isLong ? &streamObject : nullptr;
        bindings.push_back(binding);
    }
    // Both blocks belong to the caller. The names point into strings, so they had to be copied
    // into result before this.
    CoTaskMemFree(info);
    CoTaskMemFree(strings);
    ComPtr<IAccessor> rowAccessor;
    QueryInterfaceTo(rowsetObject, rowAccessor);
    HACCESSOR rowHandle = 0;
    EXPECT_EQ(rowAccessor->CreateAccessor(DBACCESSOR_ROWDATA, bindings.size(), bindings.data(), 0, &rowHandle,
                                          nullptr),
              S_OK);
    ComPtr<IRowset> rowset;
    QueryInterfaceTo(rowsetObject, rowset);
    for (;;) {
        DBCOUNTITEM obtained = 0;
        HROW row = 0;
        // Passing the address of a pointer that is not null makes GetNextRows fill this one-row
        // array instead of allocating one.
        HROW* rows = &row;
        const HRESULT fetched = rowset->GetNextRows(0, 0, 1, &obtained, &rows);
        // Leaves the loop on a failed fetch as well, so an error cannot make it run forever; the
        // expectation then reports the failure.
        if (obtained == 0) {
            EXPECT_EQ(fetched, DB_S_ENDOFROWSET);
            break;
        }
        EXPECT_EQ(rowset->GetData(row, rowHandle, cells.data()), S_OK);
        std::vector<std::optional<std::string>> values;
        for (DBORDINAL c = 0; c < columnCount; ++c) {
            const Cell& cell = cells[c];
            // The status comes first: for a NULL neither text nor stream has been given a value,
            // so there is nothing to read or release.
            if (cell.status == DBSTATUS_S_ISNULL) {
                values.emplace_back();
            } else if (bindings[c].wType == DBTYPE_IUNKNOWN) {
                std::string text;
                char piece[4096];
                ULONG read = 0;
                // A full piece may have more behind it and a shorter one ends the text. 300000
                // bytes take 73 full pieces and one of 992; a length that is a multiple of 4096
                // ends with a read of 0 bytes.
                do {
                    cell.stream->Read(piece, sizeof piece, &read);
                    text.append(piece, read);
                } while (read == sizeof piece);
                // The stream came with a reference for the consumer, given back once the text is
                // copied.
                cell.stream->Release();
                values.emplace_back(text);
            } else {
                EXPECT_EQ(cell.status, DBSTATUS_S_OK);
                values.emplace_back(cell.text);
            }
        }
        result.rows.push_back(std::move(values));
        // Given back before the next fetch, so no more than one row is held at a time.
        rowset->ReleaseRows(1, &row, nullptr, nullptr, nullptr);
    }
    rowAccessor->ReleaseAccessor(rowHandle, nullptr);
}

// Gives a command with its text set but not yet prepared, as IUnknown, so that callers ask it for
// the interfaces they want.
ComPtr<IUnknown> NewCommand(IOpenRowset* session, const std::string& sql) {
    ComPtr<IDBCreateCommand> creator;
    QueryInterfaceTo(session, creator);
    ComPtr<IUnknown> created;
    creator->CreateCommand(nullptr, ICommandText::iid, created.ReleaseAndGetAddressOf());
    ComPtr<ICommandText> command;
    created.As(command);
    command->SetCommandText(DBGUID_DEFAULT, vlm::AnsiToWide(sql).c_str());
    return created;
}

// Prepares sql, binds values to markers 1, 2, ... as streams of long text, executes and reads the
// rowset to its end. A failed Prepare or Execute comes back in hr without rows. The command is
// made for this call alone; ExecuteWith is there for running one command repeatedly.
Result RunSql(IOpenRowset* session, const std::string& sql,
              const std::vector<std::optional<std::string>>& values = {}) {
    Result result;
    const ComPtr<IUnknown> created = NewCommand(session, sql);
    ComPtr<ICommandText> command;
    created.As(command);
    ComPtr<ICommandPrepare> prepare;
    created.As(prepare);
    if (FAILED(result.hr = prepare->Prepare(0)))
        return result;

    std::vector<StreamValue> streams;
    // slots keeps pointers to the elements, and a vector that grew would move them; reserving the
    // full size keeps those pointers valid.
    streams.reserve(values.size());
    struct Slot {
        ISequentialStream* stream;
        DBLENGTH length;
        DBSTATUS status;
    };
    // The parameter buffer itself, one Slot per value, addressed by the binding offsets below.
    std::vector<Slot> slots(values.size());
    DBPARAMS params{};
    ComPtr<IAccessor> accessor;
    created.As(accessor);
    HACCESSOR handle = 0;
    if (!values.empty()) {
        ComPtr<ICommandWithParameters> parameters;
        created.As(parameters);
        DB_UPARAMS count = 0;
        DBPARAMINFO* info = nullptr;
        // Asked before the consumer has described anything, so the provider has to answer from the
        // text alone. The answer is freed unread; the call has to succeed.
        EXPECT_EQ(parameters->GetParameterInfo(&count, &info, nullptr), S_OK);
        CoTaskMemFree(info);
        std::vector<DB_UPARAMS> ordinals;
        std::vector<DBPARAMBINDINFO> bindInfo;
        // Declared outside the loop because the entries of bindInfo point at its characters until
        // SetParameterInfo has read them.
        std::u16string type = u"DBTYPE_LONGVARCHAR";
        // Sized in full at once, since each binding keeps the address of its own element.
        std::vector<DBOBJECT> objects(values.size(), DBOBJECT{0, ISequentialStream::iid});
        std::vector<DBBINDING> bindings;
        for (std::size_t i = 0; i < values.size(); ++i) {
            ordinals.push_back(i + 1);
            // The size of all ones is OLE DB's way of saying that the length is not known.
            bindInfo.push_back({type.data(), nullptr, ~DBLENGTH{0}, DBPARAMFLAGS_ISINPUT, 0, 0});
            streams.emplace_back(values[i].value_or(""));
            // A NULL still gets a stream, an empty one of length 0; its status alone sets it apart
            // from an empty text.
            slots[i] = {&streams.back(), values[i] ? values[i]->size() : 0,
                        values[i] ? DBSTATUS_S_OK : DBSTATUS_S_ISNULL};
            DBBINDING binding{};
            binding.iOrdinal = i + 1;
            binding.obValue = i * sizeof(Slot) + offsetof(Slot, stream);
            binding.obLength = i * sizeof(Slot) + offsetof(Slot, length);
            binding.obStatus = i * sizeof(Slot) + offsetof(Slot, status);
            binding.pObject = &objects[i];
            binding.dwPart = DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS;
            binding.eParamIO = DBPARAMIO_INPUT;
            binding.wType = DBTYPE_IUNKNOWN;
            bindings.push_back(binding);
        }
        // The consumer's description has to replace what the provider answered before, which the
        // second GetParameterInfo confirms: the type name must come back as DBTYPE_STR with the
        // long flag.
        EXPECT_EQ(parameters->SetParameterInfo(values.size(), ordinals.data(), bindInfo.data()), S_OK);
        EXPECT_EQ(parameters->GetParameterInfo(&count, &info, nullptr), S_OK);
        // This follows the description and not the markers: the test that gives two values for a
        // single marker expects 2 here as well.
        EXPECT_EQ(count, values.size());
        EXPECT_EQ(info[0].wType, DBTYPE_STR);
        EXPECT_TRUE(info[0].dwFlags & DBPARAMFLAGS_ISLONG);
        CoTaskMemFree(info);
        EXPECT_EQ(accessor->CreateAccessor(DBACCESSOR_PARAMETERDATA, bindings.size(), bindings.data(), 0,
                                           &handle, nullptr),
                  S_OK);
        // One set of parameters, laid out as the accessor says.
        params = {slots.data(), 1, handle};
    }
    ComPtr<IUnknown> rowsetObject;
    result.hr = command->Execute(nullptr, IRowset::iid, values.empty() ? nullptr : &params, nullptr,
                                 rowsetObject.ReleaseAndGetAddressOf());
    // Released before the result is looked at, so a failed run gives its accessor back too.
    if (handle)
        accessor->ReleaseAccessor(handle, nullptr);
    // Success without a rowset is normal for a statement such as UPDATE; there is nothing to read
    // then.
    if (FAILED(result.hr) || !rowsetObject)
        return result;

    ReadRows(rowsetObject.Get(), result);
    return result;
}

// Starts each test with a new database file, an open session and the empty table t, so row ids
// begin at 1 and no test sees rows of another.
class SqliteProvider : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(OpenSession(SqliteInit(folder_.Path() + "/test.db"), session_), S_OK) << LastErrorText();
        ASSERT_EQ(
            RunSql(session_.Get(), "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, score DOUBLE)").hr,
            S_OK);
    }
    // Stands before session_ so that it is destroyed after it: the session is released before the
    // folder is removed.
    TempFolder folder_;
    ComPtr<IOpenRowset> session_;
};

// Undescribed, the markers the driver counts are long texts; none for a text without markers.
TEST_F(SqliteProvider, DescribesTheMarkersOfATextAsLongTexts) {
    ComPtr<IDBCreateCommand> creator;
    ASSERT_EQ(QueryInterfaceTo(session_.Get(), creator), S_OK);
    // The second text has its question mark inside a literal; counting the characters of the text
    // would give 1 there and not 0.
    for (const auto& [sql, markers] : std::vector<std::pair<std::string, DB_UPARAMS>>{
             {"INSERT INTO t(name, score) VALUES(?, ?)", 2}, {"SELECT '?' AS q", 0}}) {
        ComPtr<IUnknown> created;
        creator->CreateCommand(nullptr, ICommandText::iid, created.ReleaseAndGetAddressOf());
        ComPtr<ICommandText> command;
        created.As(command);
        command->SetCommandText(DBGUID_DEFAULT, vlm::AnsiToWide(sql).c_str());
        ComPtr<ICommandWithParameters> parameters;
        created.As(parameters);
        // A count that no case expects, so that a call which leaves it untouched cannot pass for
        // the text without markers.
        DB_UPARAMS count = 99;
        DBPARAMINFO* info = nullptr;
        ASSERT_EQ(parameters->GetParameterInfo(&count, &info, nullptr), S_OK) << sql;
        EXPECT_EQ(count, markers) << sql;
        for (DB_UPARAMS i = 0; i < count; ++i) {
            EXPECT_EQ(info[i].iOrdinal, i + 1);
            EXPECT_EQ(info[i].wType, DBTYPE_STR);
            EXPECT_TRUE(info[i].dwFlags & DBPARAMFLAGS_ISLONG);
        }
        CoTaskMemFree(info);
    }
}

TEST_F(SqliteProvider, PassesParametersAndReadsRowsBack) {
    const std::string longText(300000, 'x');
    // A quote character, letters outside ASCII, a NULL and a text much longer than one read of a
    // stream: what quoting, conversion between character sets or a fixed buffer would damage.
    const std::vector<std::optional<std::string>> names = {"O'Brien", "Zoë 日本", std::nullopt, longText};
    for (const auto& name : names)
        ASSERT_EQ(RunSql(session_.Get(), "INSERT INTO t(name, score) VALUES(?, ?)", {name, "2.5"}).hr, S_OK)
            << LastErrorText();
    const Result result = RunSql(session_.Get(), "SELECT id, name, score, 'lit' AS word FROM t ORDER BY id");
    ASSERT_EQ(result.hr, S_OK) << LastErrorText();
    EXPECT_EQ(result.names, (std::vector<std::u16string>{u"id", u"name", u"score", u"word"}));
    // The score went in as the text "2.5" and its column is still a double. The literal has no
    // column type declared in the table, and it has to be reported as text too.
    EXPECT_EQ(result.types, (std::vector<DBTYPE>{DBTYPE_I4, DBTYPE_STR, DBTYPE_R8, DBTYPE_STR}));
    ASSERT_EQ(result.rows.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Compares optionals, so a NULL that came back as an empty text would fail.
        EXPECT_EQ(result.rows[i][1], names[i]) << i;
        // SQLite numbers an integer primary key from 1 when the insert leaves it out.
        EXPECT_EQ(result.rows[i][0], std::to_string(i + 1));
        EXPECT_EQ(result.rows[i][3], "lit");
    }
}

TEST_F(SqliteProvider, AnEmptyResultEndsAtOnceAndStatementsWithoutRowsGiveNoRowset) {
    const Result empty = RunSql(session_.Get(), "SELECT name FROM t WHERE id = ?", {"42"});
    EXPECT_EQ(empty.hr, S_OK);
    EXPECT_TRUE(empty.rows.empty());
    // One name shows that a rowset did come, only without rows; the UPDATE below leaves names
    // empty because it gives no rowset.
    EXPECT_EQ(empty.names.size(), 1u);
    const Result update = RunSql(session_.Get(), "UPDATE t SET name = 'a'");
    EXPECT_EQ(update.hr, S_OK);
    EXPECT_TRUE(update.names.empty());
}

TEST_F(SqliteProvider, SchemaRowsetsListTablesAndColumns) {
    ComPtr<IDBSchemaRowset> schema;
    ASSERT_EQ(QueryInterfaceTo(session_.Get(), schema), S_OK);
    // Restrictions go by position: catalog, schema, table. Zeroed variants are VT_EMPTY, which
    // leaves the first two open.
    VARIANT restrictions[3] = {};
    vlm::Bstr table(u"t");
    restrictions[2].vt = VT_BSTR;
    // The variant borrows the string without owning it, so table has to stay alive through both
    // GetRowset calls.
    restrictions[2].bstrVal = table.Get();
    ComPtr<IUnknown> rowset;
    ASSERT_EQ(schema->GetRowset(nullptr, DBSCHEMA_TABLES, 3, restrictions, IRowset::iid, 0, nullptr,
                                rowset.ReleaseAndGetAddressOf()),
              S_OK);
    Result tables;
    ReadRows(rowset.Get(), tables);
    const auto named = [](const Result& result, const std::u16string& column) {
        std::vector<std::string> values;
        const std::size_t at =
            std::find(result.names.begin(), result.names.end(), column) - result.names.begin();
        for (const auto& row : result.rows)
            values.push_back(at < row.size() ? row[at].value_or("(null)") : "(none)");
        return values;
    };
    EXPECT_EQ(named(tables, u"TABLE_NAME"), (std::vector<std::string>{"t"}));
    // Asks with the same restrictions, as the table name is third for columns too. The first
    // rowset is released before the second takes its place.
    ASSERT_EQ(schema->GetRowset(nullptr, DBSCHEMA_COLUMNS, 3, restrictions, IRowset::iid, 0, nullptr,
                                rowset.ReleaseAndGetAddressOf()),
              S_OK);
    Result columns;
    ReadRows(rowset.Get(), columns);
    EXPECT_EQ(named(columns, u"COLUMN_NAME"), (std::vector<std::string>{"id", "name", "score"}));
    EXPECT_EQ(named(columns, u"TABLE_NAME"), (std::vector<std::string>{"t", "t", "t"}));
}

// The values of one named column, row by row. For a column that is not there, at equals the number
// of names, past the end of a row, so each row gives "(none)"; a NULL gives "(null)". Both
// therefore show in a failed comparison.
std::vector<std::string> ColumnValues(const Result& result, const std::u16string& column) {
    std::vector<std::string> values;
    const std::size_t at = std::find(result.names.begin(), result.names.end(), column) - result.names.begin();
    for (const auto& row : result.rows)
        values.push_back(at < row.size() ? row[at].value_or("(null)") : "(none)");
    return values;
}

// Reads a schema rowset, limited to one table unless table is null. tableAt is where that schema
// has the table name among its restrictions: the tests pass 2 for columns and 4 for indexes. Rows
// are read for S_OK alone; otherwise the caller finds the result in hr.
Result SchemaRows(IOpenRowset* session, const GUID& schema, std::size_t tableAt, const char16_t* table) {
    ComPtr<IDBSchemaRowset> schemas;
    QueryInterfaceTo(session, schemas);
    VARIANT restrictions[5] = {};
    // Lives to the end of the function, because the variant set below points at its string while
    // GetRowset runs.
    vlm::Bstr name(table ? table : u"");
    if (table) {
        restrictions[tableAt].vt = VT_BSTR;
        restrictions[tableAt].bstrVal = name.Get();
    }
    Result result;
    ComPtr<IUnknown> rowset;
    result.hr = schemas->GetRowset(nullptr, schema, 5, restrictions, IRowset::iid, 0, nullptr,
                                   rowset.ReleaseAndGetAddressOf());
    if (result.hr == S_OK)
        ReadRows(rowset.Get(), result);
    return result;
}

// DATA_TYPE speaks OLE DB type numbers, not the driver's SQL types.
TEST_F(SqliteProvider, ColumnTypesAreOleDbTypeNumbers) {
    ASSERT_EQ(RunSql(session_.Get(), "CREATE TABLE typed(a SMALLINT, b INTEGER, c VARCHAR(20), d DOUBLE, "
                                     "e BIGINT, f TIMESTAMP)")
                  .hr,
              S_OK);
    const Result columns = SchemaRows(session_.Get(), DBSCHEMA_COLUMNS, 2, u"typed");
    ASSERT_EQ(columns.hr, S_OK) << LastErrorText();
    EXPECT_EQ(ColumnValues(columns, u"COLUMN_NAME"),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    // In order DBTYPE_I2, I4, STR, R8, I8 and DBTIMESTAMP. An ODBC number passed on unchanged
    // would show: there VARCHAR is 12 and BIGINT is -5.
    EXPECT_EQ(ColumnValues(columns, u"DATA_TYPE"),
              (std::vector<std::string>{"2", "3", "129", "5", "20", "135"}));
}

// The indexes of one table with the primary key marked, whether the key has an index of its own (a
// text key, a two-column key) or none (SQLite's integer key); without a table, those of all tables.
TEST_F(SqliteProvider, IndexesMarkThePrimaryKey) {
    for (const char* sql : {"CREATE TABLE pair(a TEXT, b INTEGER, c TEXT, PRIMARY KEY(a, b))",
                            "CREATE TABLE coded(code TEXT PRIMARY KEY, label TEXT)",
                            "CREATE INDEX by_name ON t(name)", "CREATE UNIQUE INDEX by_score ON t(score)"})
        ASSERT_EQ(RunSql(session_.Get(), sql).hr, S_OK) << sql;
    struct Case {
        const char16_t* table;
        std::vector<std::string> columns, primary;
    };
    // The expected columns are written in alphabetical order because found is sorted before the
    // comparison; the order of the schema's rows is not tested here.
    for (const Case& c : {Case{u"t", {"id", "name", "score"}, {"1", "0", "0"}},
                          Case{u"pair", {"a", "b"}, {"1", "1"}}, Case{u"coded", {"code"}, {"1"}}}) {
        const Result indexes = SchemaRows(session_.Get(), DBSCHEMA_INDEXES, 4, c.table);
        ASSERT_EQ(indexes.hr, S_OK) << LastErrorText();
        std::vector<std::pair<std::string, std::string>> found, expected;
        const auto columns = ColumnValues(indexes, u"COLUMN_NAME");
        const auto primary = ColumnValues(indexes, u"PRIMARY_KEY");
        // Pairs column with mark before sorting, so a mark stays with its own column.
        for (std::size_t i = 0; i < columns.size(); ++i)
            found.emplace_back(columns[i], primary[i]);
        for (std::size_t i = 0; i < c.columns.size(); ++i)
            expected.emplace_back(c.columns[i], c.primary[i]);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected) << vlm::WideToAnsi(c.table);
        for (const std::string& table : ColumnValues(indexes, u"TABLE_NAME"))
            EXPECT_EQ(table, vlm::WideToAnsi(c.table));
    }
    // Without a table, every table's indexes.
    const Result all = SchemaRows(session_.Get(), DBSCHEMA_INDEXES, 4, nullptr);
    ASSERT_EQ(all.hr, S_OK) << LastErrorText();
    std::vector<std::string> tables = ColumnValues(all, u"TABLE_NAME");
    std::sort(tables.begin(), tables.end());
    // unique drops equal neighbours only, which is why the names are sorted first.
    tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
    EXPECT_EQ(tables, (std::vector<std::string>{"coded", "pair", "t"}));
    // Three for t (id, name and score), two for pair and one for coded.
    EXPECT_EQ(all.rows.size(), 6u);
}

TEST_F(SqliteProvider, FailuresLeaveTheDriversRecords) {
    const Result bad = RunSql(session_.Get(), "SELECT nosuch FROM t");
    EXPECT_TRUE(FAILED(bad.hr));
    // The record has to carry the source, the SQLSTATE and the driver's own message, not a general
    // failure text.
    EXPECT_NE(LastErrorText().find("ODBC: [HY000] [SQLite]no such column: nosuch"), std::string::npos);
    // Two values for one marker must be refused rather than cut down to the first.
    const Result mismatch = RunSql(session_.Get(), "INSERT INTO t(name) VALUES(?)", {"a", "b"});
    EXPECT_TRUE(FAILED(mismatch.hr));
}

// One parameter value of a run, bound as type; no text is NULL.
struct RunValue {
    // Bound for a NULL as well, so a NULL can be sent as any of the types ExecuteWith knows.
    DBTYPE type = DBTYPE_STR;
    std::optional<std::string> text;
};

// Executes command once with values at ordinals 1, 2, ... through an accessor made for this run alone,
// as a consumer that rebuilds its accessor binds them.
HRESULT ExecuteWith(IUnknown* created, const std::vector<RunValue>& values) {
    ComPtr<ICommand> command;
    ComPtr<IAccessor> accessor;
    created->QueryInterface(ICommand::iid, reinterpret_cast<void**>(command.ReleaseAndGetAddressOf()));
    created->QueryInterface(IAccessor::iid, reinterpret_cast<void**>(accessor.ReleaseAndGetAddressOf()));
    // No accessor and no parameters at all, so a run can leave its markers unbound.
    if (values.empty())
        return command->Execute(nullptr, IID_NULL, nullptr, nullptr, nullptr);
    std::vector<StreamValue> streams;
    // The buffer holds pointers to these streams, so the vector must not move its elements while
    // it is filled.
    streams.reserve(values.size());
    DBOBJECT streamObject{0, ISequentialStream::iid};
    std::vector<DBBINDING> bindings;
    std::vector<BYTE> buffer;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const RunValue& value = values[i];
        // A NULL goes through the same steps with an empty text, or 0 for a number; what makes it
        // NULL is its status.
        const std::string text = value.text.value_or("");
        const std::u16string wide = vlm::AnsiToWide(text);
        DBBINDING binding{};
        binding.iOrdinal = i + 1;
        binding.dwPart = DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS;
        binding.eParamIO = DBPARAMIO_INPUT;
        binding.wType = value.type;
        // Each value takes 8 bytes for its status, 8 for its length and then its own bytes, so the
        // first has them at 0, 8 and 16. Offsets are kept rather than pointers because the buffer
        // moves as it grows.
        binding.obStatus = buffer.size();
        binding.obLength = binding.obStatus + 8;
        binding.obValue = binding.obLength + 8;
        DBLENGTH length = 0;
        std::vector<BYTE> bytes;
        switch (value.type) {
        case DBTYPE_STR:
            bytes.assign(text.begin(), text.end());
            length = text.size();
            break;
        case DBTYPE_WSTR:
            bytes.resize(wide.size() * sizeof(char16_t));
            std::memcpy(bytes.data(), wide.data(), bytes.size());
            // The length of wide text is in bytes, not characters: "short" has 5 characters and a
            // length of 10.
            length = bytes.size();
            break;
        // Leaves length at 0, since OLE DB takes the size of a fixed-size type from the type.
        case DBTYPE_I4: {
            const int32_t number = std::stoi(text.empty() ? "0" : text);
            bytes.resize(sizeof number);
            std::memcpy(bytes.data(), &number, sizeof number);
            break;
        }
        case DBTYPE_IUNKNOWN: {
            // What goes into the buffer is the pointer, so the bound size is that of a pointer,
            // while length tells how much text the stream holds.
            ISequentialStream* stream = &streams.emplace_back(text);
            bytes.resize(sizeof stream);
            std::memcpy(bytes.data(), &stream, sizeof stream);
            binding.pObject = &streamObject;
            length = text.size();
            break;
        }
        default:
            ADD_FAILURE() << value.type;
        }
        binding.cbMaxLen = bytes.size();
        // Adds between 1 and 8 bytes to reach a multiple of 8, so the next status starts aligned:
        // 5 bytes take 8, 8 take 16, and an empty value still takes 8.
        buffer.resize(binding.obValue + ((bytes.size() + 8) & ~std::size_t{7}));
        const DBSTATUS status = value.text ? DBSTATUS_S_OK : DBSTATUS_S_ISNULL;
        std::memcpy(buffer.data() + binding.obStatus, &status, sizeof status);
        std::memcpy(buffer.data() + binding.obLength, &length, sizeof length);
        if (!bytes.empty())
            std::memcpy(buffer.data() + binding.obValue, bytes.data(), bytes.size());
        bindings.push_back(binding);
    }
    HACCESSOR handle = 0;
    EXPECT_EQ(accessor->CreateAccessor(DBACCESSOR_PARAMETERDATA, bindings.size(), bindings.data(), 0, &handle,
                                       nullptr),
              S_OK);
    DBPARAMS params{buffer.data(), 1, handle};
    // Reads the values through buffer and streams, so both have to last until it returns.
    const HRESULT hr = command->Execute(nullptr, IID_NULL, &params, nullptr, nullptr);
    accessor->ReleaseAccessor(handle, nullptr);
    return hr;
}

// One command run again and again, as a consumer that keeps its command runs it per message: each run
// writes its own values whatever the run before it bound, and a failed run leaves the next one sound.
TEST_F(SqliteProvider, ACommandRunAgainWritesEachRunsOwnValues) {
    // The UNIQUE name lets a run in the middle of the series fail, and so tests the run after it.
    ASSERT_EQ(RunSql(session_.Get(), "CREATE TABLE u(name TEXT UNIQUE, note TEXT)").hr, S_OK);
    const std::string insert = "INSERT INTO u(name, note) VALUES(?, ?)";
    const ComPtr<IUnknown> command = NewCommand(session_.Get(), insert);
    const std::string longText(300000, 'x');
    struct Case {
        std::vector<RunValue> values;
        // When false, the run has to fail and leave no row behind.
        bool succeeds;
        std::vector<std::optional<std::string>> row; // written when it succeeds
    };
    // The order matters, as each run follows one with other types or lengths: a short text after a
    // long one, a number, wide text, NULLs and streams. The fourth repeats the name "short" of the
    // second and is refused; the fifth has to work all the same. "sh" after "later" would show
    // bytes left over from the longer value.
    const std::vector<Case> cases = {
        {{{DBTYPE_STR, longText}, {DBTYPE_I4, "7"}}, true, {longText, "7"}},
        {{{DBTYPE_STR, "short"}, {DBTYPE_STR, std::nullopt}}, true, {"short", std::nullopt}},
        {{{DBTYPE_STR, std::nullopt}, {DBTYPE_WSTR, "Zoë"}}, true, {std::nullopt, "Zoë"}},
        {{{DBTYPE_WSTR, "short"}, {DBTYPE_STR, "again"}}, false, {}},
        {{{DBTYPE_IUNKNOWN, "after"}, {DBTYPE_IUNKNOWN, ""}}, true, {"after", ""}},
        {{{DBTYPE_STR, "later"}, {DBTYPE_STR, "x"}}, true, {"later", "x"}},
        {{{DBTYPE_STR, "sh"}, {DBTYPE_IUNKNOWN, "3"}}, true, {"sh", "3"}},
        {{{DBTYPE_WSTR, "ti"}, {DBTYPE_I4, "4"}}, true, {"ti", "4"}},
    };
    std::vector<std::vector<std::optional<std::string>>> rows;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const HRESULT hr = ExecuteWith(command.Get(), cases[i].values);
        EXPECT_EQ(SUCCEEDED(hr), cases[i].succeeds) << i << ": " << LastErrorText();
        // Seven of the eight runs leave a row to look for.
        if (cases[i].succeeds)
            rows.push_back(cases[i].row);
    }
    // Sorted by rowid the rows stand in the order they were written, so a run that wrote an
    // earlier run's values shows up in its place.
    EXPECT_EQ(RunSql(session_.Get(), "SELECT name, note FROM u ORDER BY rowid").rows, rows);

    // A run binding fewer markers, or none, does what the same run of a new command does: the values
    // the run before bound are gone.
    for (const std::vector<RunValue>& values : {std::vector<RunValue>{{DBTYPE_STR, "alone"}}, {}}) {
        // Fills both markers first, so the run after it has old values that it could wrongly
        // reuse.
        ASSERT_EQ(ExecuteWith(command.Get(), {{DBTYPE_STR, "before"}, {DBTYPE_STR, "kept?"}}), S_OK);
        const HRESULT again = ExecuteWith(command.Get(), values);
        // Takes away the row of the preparing run, which also frees the UNIQUE name "before" for
        // the second round.
        ASSERT_EQ(RunSql(session_.Get(), "DELETE FROM u WHERE note = 'kept?'").hr, S_OK);
        // The same values through a new command, which has no earlier run; whatever it does is the
        // expected result.
        const HRESULT fresh = ExecuteWith(NewCommand(session_.Get(), insert).Get(), values);
        EXPECT_EQ(SUCCEEDED(again), SUCCEEDED(fresh)) << values.size();
        // rows has the seven rows of the series above, and SQLite gives a new row the highest
        // rowid plus one, so rowids above 7 belong to this round.
        const std::string added = "rowid > " + std::to_string(rows.size());
        const Result written =
            RunSql(session_.Get(), "SELECT name, note FROM u WHERE " + added + " ORDER BY rowid");
        // Either both runs wrote a row, and the two are equal, or neither wrote one.
        if (SUCCEEDED(fresh)) {
            ASSERT_EQ(written.rows.size(), 2u) << values.size();
            EXPECT_EQ(written.rows[0], written.rows[1]) << values.size();
        } else {
            EXPECT_TRUE(written.rows.empty()) << values.size();
        }
        // Back to the seven rows, so the next round counts from the same place.
        ASSERT_EQ(RunSql(session_.Get(), "DELETE FROM u WHERE " + added).hr, S_OK);
    }

    // A statement that changed no row runs again as well.
    const ComPtr<IUnknown> update = NewCommand(session_.Get(), "UPDATE u SET note = ? WHERE name = ?");
    // No row has this name. ODBC may answer such an update with SQL_NO_DATA, which must not be
    // reported as a failure or keep the command from running again.
    EXPECT_EQ(ExecuteWith(update.Get(), {{DBTYPE_STR, "none"}, {DBTYPE_STR, "nosuch"}}), S_OK);
    EXPECT_EQ(ExecuteWith(update.Get(), {{DBTYPE_STR, "found"}, {DBTYPE_STR, "short"}}), S_OK);
    EXPECT_EQ(RunSql(session_.Get(), "SELECT note FROM u WHERE name = 'short'").rows,
              (std::vector<std::vector<std::optional<std::string>>>{{"found"}}));
}

TEST(DataInitialize, ReportsProvidersDriversAndDataSourcesThatAreNotThere) {
    ComPtr<IOpenRowset> session;
    // An unknown provider is reported as a class that is not registered, with its name quoted as
    // the string gave it, version number included.
    EXPECT_EQ(OpenSession(u"Provider=SQLOLEDB.1;Data Source=x", session), REGDB_E_CLASSNOTREG);
    EXPECT_NE(LastErrorText().find("\"SQLOLEDB.1\" is not registered"), std::string::npos);
    EXPECT_EQ(OpenSession(u"Provider=MSDASQL;Extended Properties=\"DRIVER=/no/such/driver.so\"", session),
              E_FAIL);
    // With no driver loaded, the record is the driver manager's own.
    EXPECT_NE(LastErrorText().find("ODBC: [01000]"), std::string::npos);
    // A string that cannot be parsed has its own result, apart from the E_FAIL of a connection
    // that did not open.
    EXPECT_EQ(OpenSession(u"Provider=MSDASQL;Extended Properties=\"unterminated", session), E_INVALIDARG);
}

// The driver manager keeps what it read of its configuration for the process: a process of its own
// (a death test re-run from the start) reads the folder ODBCSYSINI names.
int OpenNamedDataSource() {
    TempFolder folder;
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the driver manager reads it.
    std::ofstream(folder.Path() + "/odbc.ini")
        << "[Orders]\nDriver=" << kSqliteDriver << "\nDatabase=" << folder.Path() << "/named.db\n";
    // Has to be set before the first connection of the process; later the driver manager would not
    // look at it again.
    setenv("ODBCSYSINI", folder.Path().c_str(), 1);
    ComPtr<IOpenRowset> session;
    // IM002 is the SQLSTATE for a data source name that is not found. An unknown name has to fail
    // even though the file can be read.
    if (OpenSession(u"Provider=MSDASQL;Data Source=NoSuchDataSource", session) != E_FAIL ||
        LastErrorText().find("IM002") == std::string::npos)
        return 1;
    if (OpenSession(
            u"Provider=MSDASQL.1;Persist Security Info=False;Data Source=Orders;User ID=ann;Password=x",
            session) != S_OK) {
        // The test sees the exit code of this process, not the reason, so the error text goes to
        // stderr.
        std::fprintf(stderr, "%s", LastErrorText().c_str());
        return 2;
    }
    if (RunSql(session.Get(), "CREATE TABLE t(a TEXT)").hr != S_OK)
        return 3;
    // Shows that the Database entry of the data source was used. The table is created first
    // because SQLite may not write the file before it has something to store.
    return std::filesystem::exists(folder.Path() + "/named.db") ? 0 : 4;
}

TEST(DataInitialize, OpensANamedOdbcDataSource) {
    // In this style the child starts the test program anew; a plain fork would inherit what the
    // driver manager has already read in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The function returns 0 or the number of the step that failed, which a failing test reports
    // as the exit code.
    EXPECT_EXIT(std::exit(OpenNamedDataSource()), testing::ExitedWithCode(0), "");
}
} // namespace provider_test

namespace provider_test {

// The returned string belongs to the caller, so it is copied before it is freed. A failure becomes
// "(failed)", which no expected string equals.
std::string InitStringOf(IDataInitialize* links, IUnknown* source, bool withPassword) {
    LPOLESTR text = nullptr;
    if (FAILED(links->GetInitializationString(source, withPassword, &text)))
        return "(failed)";
    const std::string ansi = vlm::WideToAnsi(text);
    CoTaskMemFree(text);
    return ansi;
}

// The data-link object gives back a data source's string (the password only when asked) and edits it
// in place through the presenter: accepted, cancelled, or with no presenter at all.
TEST(DataLinks, PromptEditsTheDataSourceInPlaceThroughThePresenter) {
    TempFolder folder;
    ComPtr<IDataInitialize> links;
    ASSERT_EQ(CoCreateInstance(CLSID_DataLinks, nullptr, CLSCTX_ALL, IDataInitialize::iid,
                               reinterpret_cast<void**>(links.ReleaseAndGetAddressOf())),
              S_OK);
    ComPtr<IDBPromptInitialize> prompt;
    ASSERT_EQ(QueryInterfaceTo(links.Get(), prompt), S_OK);
    // The password has a semicolon in it and is quoted for that; the string has to come back
    // character for character, quotes included.
    const std::string first = "Provider=MSDASQL;Data Source=nowhere;User ID=ann;Password=\"se;cret\"";
    ComPtr<IUnknown> source;
    ASSERT_EQ(links->GetDataSource(nullptr, CLSCTX_INPROC_SERVER, vlm::AnsiToWide(first).c_str(),
                                   IID_IUnknown, source.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(InitStringOf(links.Get(), source.Get(), true), first);
    EXPECT_EQ(InitStringOf(links.Get(), source.Get(), false),
              "Provider=MSDASQL;Data Source=nowhere;User ID=ann");

    // Here the password sits inside the ODBC string, in braces that cover its semicolon. Cutting
    // at the first semicolon would leave "b}" behind.
    const std::string odbc = "Provider=MSDASQL;Extended Properties=\"DSN=x;PWD={a;b};UID=ann\"";
    ComPtr<IUnknown> withOdbcPassword;
    ASSERT_EQ(links->GetDataSource(nullptr, CLSCTX_INPROC_SERVER, vlm::AnsiToWide(odbc).c_str(), IID_IUnknown,
                                   withOdbcPassword.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(InitStringOf(links.Get(), withOdbcPassword.Get(), false),
              "Provider=MSDASQL;Extended Properties=\"DSN=x;UID=ann\"");

    // Goes in and comes out: a data source passed in asks for that one to be edited, not for a new
    // one.
    IUnknown* prompted = source.Get();
    // An empty function stands for having no presenter. The one set before is remembered because
    // it outlives this test and is put back below.
    const auto previous = vlm::oledb::SetDataLinkPresenter({});
    EXPECT_TRUE(FAILED(prompt->PromptDataSource(nullptr, nullptr, DBPROMPTOPTIONS_PROPERTYSHEET, 0, nullptr,
                                                nullptr, IID_IUnknown, &prompted)));
    std::string shown;
    // Plays a user who accepts another string. It refers to locals of this test, so it must be
    // replaced before they go out of scope, as happens below.
    vlm::oledb::SetDataLinkPresenter([&](std::string& text) {
        shown = text;
        text = vlm::WideToAnsi(SqliteInit(folder.Path() + "/linked.db"));
        return S_OK;
    });
    ASSERT_EQ(prompt->PromptDataSource(nullptr, nullptr, DBPROMPTOPTIONS_PROPERTYSHEET, 0, nullptr, nullptr,
                                       IID_IUnknown, &prompted),
              S_OK);
    EXPECT_EQ(shown, first);
    // The caller's own object was changed, so pointers to it held elsewhere see the new string as
    // well.
    EXPECT_EQ(prompted, source.Get());
    EXPECT_EQ(InitStringOf(links.Get(), source.Get(), true),
              vlm::WideToAnsi(SqliteInit(folder.Path() + "/linked.db")));
    vlm::oledb::SetDataLinkPresenter([](std::string& text) {
        // Changes the text and then cancels, so that a change carried over in spite of the
        // cancelling would show below.
        text = "Provider=MSDASQL;Data Source=other";
        return DB_E_CANCELED;
    });
    EXPECT_EQ(prompt->PromptDataSource(nullptr, nullptr, DBPROMPTOPTIONS_PROPERTYSHEET, 0, nullptr, nullptr,
                                       IID_IUnknown, &prompted),
              DB_E_CANCELED);
    EXPECT_EQ(InitStringOf(links.Get(), source.Get(), true),
              vlm::WideToAnsi(SqliteInit(folder.Path() + "/linked.db")));
    vlm::oledb::SetDataLinkPresenter(previous);
    ComPtr<IDBInitialize> initialize;
    ASSERT_EQ(QueryInterfaceTo(source.Get(), initialize), S_OK);
    // Connects with the accepted string, which shows that the edit reached the data source's
    // properties; the first string named a source that does not exist.
    EXPECT_EQ(initialize->Initialize(), S_OK) << LastErrorText();

    // An empty string makes a data source that names nothing yet: it fails only at Initialize.
    ComPtr<IUnknown> empty;
    ASSERT_EQ(links->GetDataSource(nullptr, CLSCTX_INPROC_SERVER, u"", IDBInitialize::iid,
                                   empty.ReleaseAndGetAddressOf()),
              S_OK);
    ComPtr<IDBInitialize> emptyInit;
    QueryInterfaceTo(empty.Get(), emptyInit);
    EXPECT_TRUE(FAILED(emptyInit->Initialize()));
    EXPECT_NE(LastErrorText().find("names no ODBC driver or data source"), std::string::npos);
}

} // namespace provider_test

namespace provider_test {

// The lists come from the driver manager's files, here a private pair of them. The driver manager
// reads where they are once, so this runs in a process of its own.
int ListPrivateFiles() {
    // Returns 0, or the number of the check that failed, since the exit code is what the calling
    // test sees.
    TempFolder folder;
    std::ofstream(folder.Path() + "/odbcinst.ini") << "[Lite]\nDriver=" << kSqliteDriver << "\n";
    // Orders names its driver by the section title in the other file, not by a path, so the two
    // files belong together.
    std::ofstream(folder.Path() + "/odbc.ini") << "[Orders]\nDriver=Lite\nDatabase=/tmp/orders.db\n";
    // Set before the driver manager is first used in this process, so that it reads this folder.
    setenv("ODBCSYSINI", folder.Path().c_str(), 1);
    std::vector<std::string> drivers, dataSources;
    std::string problem;
    if (!vlm::odbc::ListDriversAndDataSources(drivers, dataSources, problem))
        return 1;
    // The drivers have to be exactly those of the private file. Data sources are only searched for
    // Orders, as the user's own odbc.ini may add more to that list.
    if (drivers != std::vector<std::string>{"Lite"})
        return 2;
    return std::find(dataSources.begin(), dataSources.end(), "Orders") != dataSources.end() ? 0 : 3;
}

TEST(OdbcLists, DriversAndDataSourcesComeFromTheDriverManagersFiles) {
    // The child starts anew, so files read by earlier tests in this process cannot answer for the
    // private ones.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(ListPrivateFiles()), testing::ExitedWithCode(0), "");
}

} // namespace provider_test
