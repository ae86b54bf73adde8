// The initialisation service: data sources from initialization strings.
#include "platform/atl/ClassFactory.h"
#include "platform/oledb/ErrorRecords.h"
#include "platform/oledb/InitString.h"
#include "platform/oledb/Provider.h"
#include "platform/win32/CodePage.h"

namespace vlm::oledb {
namespace {
class DataInitialize final : public vlm::ComClass<DataInitialize, IDataInitialize> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;

    HRESULT GetDataSource(IUnknown* outer, DWORD, LPCOLESTR initString, REFIID riid,
                          IUnknown** dataSource) override {
        if (!dataSource)
            return E_INVALIDARG;
        *dataSource = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        const std::string text = initString ? vlm::WideToAnsi(initString) : std::string();
        InitProperties properties;
        if (!ParseInitString(text, properties))
            return ReportProblem("The initialization string cannot be read", IDataInitialize::iid,
                                 E_INVALIDARG);
        std::string connection, problem;
        if (!OdbcConnectionString(properties, connection, problem))
            return ReportProblem(problem, IDataInitialize::iid, REGDB_E_CLASSNOTREG);
        return CreateDataSource(connection, riid, reinterpret_cast<void**>(dataSource));
    }
    HRESULT GetInitializationString(IUnknown*, bool, LPOLESTR* initString) override {
        if (initString)
            *initString = nullptr;
        return E_NOTIMPL;
    }
};
} // namespace
} // namespace vlm::oledb

namespace vlm {
HRESULT GetDataInitializeClassObject(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<ClassFactory> factory;
    const HRESULT hr = CreateObject(factory, ThisModule(), &CreateInstance<oledb::DataInitialize>);
    if (FAILED(hr))
        return hr;
    return factory->QueryInterface(iid, out);
}
} // namespace vlm
