// The data source: one ODBC connection, made by Initialize.
#include "platform/atl/ComClass.h"
#include "platform/oledb/ErrorRecords.h"
#include "platform/oledb/Provider.h"

namespace vlm::oledb {
namespace {
class DataSource final : public vlm::ComClass<DataSource, IDBInitialize, IDBCreateSession> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    explicit DataSource(std::string connection) : connectionString_(std::move(connection)) {}

    HRESULT Initialize() override {
        if (connection_)
            return DB_E_ALREADYINITIALIZED;
        odbc::Diagnostics diagnostics;
        connection_ = odbc::Connection::Open(connectionString_, diagnostics);
        if (!connection_)
            return ReportDiagnostics(diagnostics, IDBInitialize::iid);
        return S_OK;
    }
    HRESULT Uninitialize() override {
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
        return oledb::CreateSession(connection_, static_cast<IDBInitialize*>(this), riid,
                                    reinterpret_cast<void**>(session));
    }

private:
    std::string connectionString_;
    std::shared_ptr<odbc::Connection> connection_;
};

class Session final : public vlm::ComClass<Session, IOpenRowset, IDBCreateCommand> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;
    Session(std::shared_ptr<odbc::Connection> connection, IUnknown* dataSource)
        : connection_(std::move(connection)), dataSource_(dataSource) {}

    HRESULT OpenRowset(IUnknown*, DBID*, DBID*, REFIID, ULONG, DBPROPSET[], IUnknown** rowset) override {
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

private:
    std::shared_ptr<odbc::Connection> connection_;
    ComPtr<IUnknown> dataSource_;
};

template <class T, class... Args> HRESULT Make(REFIID riid, void** out, Args&&... args) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    ComPtr<T> object;
    const HRESULT hr = vlm::CreateObject(object, std::forward<Args>(args)...);
    if (FAILED(hr))
        return hr;
    return object->QueryInterface(riid, out);
}
} // namespace

HRESULT CreateDataSource(const std::string& connection, REFIID riid, void** out) {
    return Make<DataSource>(riid, out, connection);
}

HRESULT CreateSession(std::shared_ptr<odbc::Connection> connection, IUnknown* dataSource, REFIID riid,
                      void** out) {
    return Make<Session>(riid, out, std::move(connection), dataSource);
}
} // namespace vlm::oledb
