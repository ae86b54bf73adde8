// The data source: one ODBC connection, made by Initialize.
#include "platform/atl/ComClass.h"
#include "platform/com/Memory.h"
#include "platform/oledb/ErrorRecords.h"
#include "platform/oledb/InitString.h"
#include "platform/oledb/Provider.h"
#include "platform/oledb/TransactionState.h"
#include "platform/win32/CodePage.h"

#include <optional>

namespace vlm::oledb {
namespace {
// The ODBC connection string of an initialization string; an empty text names nothing yet.
HRESULT ReadInitText(const std::string& text, std::string& connection) {
    // A blank text succeeds with an empty connection, so a data source may be created first and
    // given its text later through SetText. Initialize is where an empty connection string is
    // refused.
    connection.clear();
    if (text.find_first_not_of(" \t") == std::string::npos)
        return S_OK;
    InitProperties properties;
    if (!ParseInitString(text, properties))
        return ReportProblem("The initialization string cannot be read", IDataInitialize::iid, E_INVALIDARG);
    std::string problem;
    // A refusal here names its reason in the error record: "Provider=Other" yields
    // REGDB_E_CLASSNOTREG with the text that the provider "Other" is not registered.
    if (!OdbcConnectionString(properties, connection, problem))
        return ReportProblem(problem, IDataInitialize::iid, REGDB_E_CLASSNOTREG);
    return S_OK;
}

// Keeps the initialization text beside the ODBC string derived from it. A non-null connection_ is
// the initialized state: it blocks SetText and a second Initialize, and CreateSession needs it.
class DataSource final
    : public vlm::ComClass<DataSource, IDBInitialize, IDBCreateSession, IInitializationText> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    DataSource(std::string initText, std::string connection)
        : initText_(std::move(initText)), connectionString_(std::move(connection)) {}

    std::string Text() const override { return initText_; }
    HRESULT SetText(const std::string& text) override {
        // The text must go on describing the open connection, so it can change only before
        // Initialize or after Uninitialize.
        if (connection_)
            return DB_E_ALREADYINITIALIZED;
        // Read into a local first, so that a refused text leaves both members as they were.
        std::string connection;
        const HRESULT hr = ReadInitText(text, connection);
        if (FAILED(hr))
            return hr;
        initText_ = text;
        connectionString_ = std::move(connection);
        return S_OK;
    }

    HRESULT Initialize() override {
        if (connection_)
            return DB_E_ALREADYINITIALIZED;
        if (connectionString_.empty())
            return ReportProblem("The initialization string names no ODBC driver or data source",
                                 IDBInitialize::iid, E_FAIL);
        odbc::Diagnostics diagnostics;
        // Open answers null on failure, which leaves the object uninitialized; the caller may
        // correct the text and try again.
        connection_ = odbc::Connection::Open(connectionString_, diagnostics);
        if (!connection_)
            return ReportDiagnostics(diagnostics, IDBInitialize::iid);
        return S_OK;
    }
    HRESULT Uninitialize() override {
        // Gives up only this object's share. Sessions hold their own, so the ODBC connection
        // closes when its last holder lets go. Without a connection this still succeeds.
        connection_.reset();
        return S_OK;
    }
    HRESULT CreateSession(IUnknown* outer, REFIID riid, IUnknown** session) override {
        if (!session)
            return E_INVALIDARG;
        *session = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        if (!connection_)
            return E_UNEXPECTED;
        // IUnknown is a base of more than one of the interfaces here, so the cast to IDBInitialize
        // picks which one is handed over.
        return oledb::CreateSession(connection_, static_cast<IDBInitialize*>(this), riid,
                                    reinterpret_cast<void**>(session));
    }

private:
    std::string initText_;
    std::string connectionString_;
    std::shared_ptr<odbc::Connection> connection_;
};

// Shares the data source's ODBC connection instead of opening another, so sessions of one
// initialized data source also share its transaction.
class Session final
    : public vlm::ComClass<Session, IOpenRowset, IDBCreateCommand, IDBSchemaRowset, ITransactionState> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    Session(std::shared_ptr<odbc::Connection> connection, IUnknown* dataSource)
        : connection_(std::move(connection)), dataSource_(dataSource) {}

    HRESULT OpenRowset(IUnknown*, DBID*, DBID*, REFIID, ULONG, DBPROPSET[], IUnknown** rowset) override {
        // The out pointer is cleared even though the call is refused, so the caller does not find
        // a stale value in it.
        if (rowset)
            *rowset = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateCommand(IUnknown* outer, REFIID riid, IUnknown** command) override {
        if (!command)
            return E_INVALIDARG;
        *command = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return oledb::CreateCommand(connection_, static_cast<IOpenRowset*>(this), riid,
                                    reinterpret_cast<void**>(command));
    }

    HRESULT GetRowset(IUnknown* outer, REFGUID schema, ULONG restrictionCount, const VARIANT restrictions[],
                      REFIID riid, ULONG, DBPROPSET[], IUnknown** rowset) override {
        if (!rowset)
            return E_INVALIDARG;
        *rowset = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        std::vector<std::optional<std::string>> texts;
        // A restriction that is not a non-null BSTR becomes nullopt but keeps its place, because
        // position tells which column it restricts: empty, empty, "orders" stays the third. A null
        // array counts as no restrictions, whatever restrictionCount says.
        for (ULONG i = 0; i < restrictionCount && restrictions; ++i)
            texts.push_back(restrictions[i].vt == VT_BSTR && restrictions[i].bstrVal
                                ? std::optional<std::string>(vlm::WideToAnsi(restrictions[i].bstrVal))
                                : std::nullopt);
        return CreateSchemaRowset(*connection_, schema, texts, riid, rowset);
    }
    bool TransactionBegun() const override { return connection_->TransactionBegun(); }

    // Entry i of both arrays describes the same schema. They are allocated with CoTaskMemAlloc,
    // and the caller frees them with CoTaskMemFree; restrictionSupport may be null when it is not
    // wanted.
    HRESULT GetSchemas(ULONG* count, GUID** schemas, ULONG** restrictionSupport) override {
        if (!count || !schemas)
            return E_INVALIDARG;
        *count = 3;
        *schemas = static_cast<GUID*>(CoTaskMemAlloc(3 * sizeof(GUID)));
        if (restrictionSupport)
            *restrictionSupport = static_cast<ULONG*>(CoTaskMemAlloc(3 * sizeof(ULONG)));
        if (!*schemas || (restrictionSupport && !*restrictionSupport))
            return E_OUTOFMEMORY;
        (*schemas)[0] = DBSCHEMA_TABLES;
        (*schemas)[1] = DBSCHEMA_COLUMNS;
        (*schemas)[2] = DBSCHEMA_INDEXES;
        // Bit n set means that restriction n is supported: 0xF covers restrictions 0 to 3, while
        // 0x17 is binary 10111, restrictions 0, 1, 2 and 4 without 3.
        if (restrictionSupport) {
            (*restrictionSupport)[0] = (*restrictionSupport)[1] = 0xF;
            (*restrictionSupport)[2] = 0x17; // catalog, schema, index name and table
        }
        return S_OK;
    }

private:
    std::shared_ptr<odbc::Connection> connection_;
    // A counted reference, so the data source outlives its sessions.
    ComPtr<IUnknown> dataSource_;
};

template <class T, class... Args> HRESULT Make(REFIID riid, void** out, Args&&... args) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    // The local pointer holds the object only until return. QueryInterface adds the caller's
    // reference, so an interface the object does not have destroys it again here.
    ComPtr<T> object;
    const HRESULT hr = vlm::CreateObject(object, std::forward<Args>(args)...);
    if (FAILED(hr))
        return hr;
    return object->QueryInterface(riid, out);
}
} // namespace

HRESULT CreateDataSource(const std::string& initText, REFIID riid, void** out) {
    // Cleared before the text is read, because a refused text returns without reaching Make.
    if (out)
        *out = nullptr;
    std::string connection;
    const HRESULT hr = ReadInitText(initText, connection);
    if (FAILED(hr))
        return hr;
    return Make<DataSource>(riid, out, initText, connection);
}

HRESULT CreateSession(std::shared_ptr<odbc::Connection> connection, IUnknown* dataSource, REFIID riid,
                      void** out) {
    return Make<Session>(riid, out, std::move(connection), dataSource);
}
} // namespace vlm::oledb
