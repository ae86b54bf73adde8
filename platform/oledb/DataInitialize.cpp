// The initialisation service (data sources from initialization strings, and their strings back) and
// the data-link object, which adds the prompt through the installed presenter.
#include "platform/atl/ClassFactory.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Memory.h"
#include "platform/oledb/DataLinks.h"
#include "platform/oledb/ErrorRecords.h"
#include "platform/oledb/InitString.h"
#include "platform/oledb/Provider.h"
#include "platform/win32/CodePage.h"

#include <cstring>
#include <mutex>

namespace vlm::oledb {
namespace {

// Guards the presenter slot below; its users take the lock before they call DataLinkPresenterSlot.
std::mutex dataLinkPresenterLock;

DataLinkPresenter& DataLinkPresenterSlot() {
    // A local static is built on first use, so setting a presenter while other statics are still
    // being initialised works too.
    static DataLinkPresenter presenter;
    return presenter;
}

// An ODBC connection string without its PWD attribute (";" inside braces separates nothing).
std::string WithoutOdbcPassword(const std::string& odbc) {
    // Cuts the string at each ";" outside braces and joins the pieces again without PWD.
    // "DSN=a;PWD={x;y};UID=b" gives "DSN=a;UID=b": the ";" between x and y arrives with braces at
    // 1 and stays in its piece.
    std::string kept, current;
    int braces = 0;
    const auto flush = [&] {
        const std::size_t start = current.find_first_not_of(' ');
        // The name runs from the first character that is no space up to "=", or to the end of the
        // piece when there is none. Empty pieces, as in ";;", have no name and are left out.
        const std::string name =
            start == std::string::npos ? "" : current.substr(start, current.find('=') - start);
        // A list of one pair lets FindInitProperty do the comparing, so names match here just as
        // they do in a parsed initialization string.
        if (!name.empty() && !FindInitProperty({{name, ""}}, "PWD"))
            kept += (kept.empty() ? "" : ";") + current;
        current.clear();
    };
    for (const char c : odbc) {
        braces += c == '{' ? 1 : c == '}' ? -1 : 0;
        if (c == ';' && braces <= 0)
            flush();
        else
            current += c;
    }
    // The last attribute has no ";" after it and is still in current.
    flush();
    return kept;
}

// The initialization string without its passwords: the Password pair, and PWD inside Extended Properties.
std::string WithoutPassword(const std::string& text) {
    InitProperties properties;
    if (!ParseInitString(text, properties))
        return text;
    std::string kept;
    // Copies each pair, as value may be rewritten below before it is put out again.
    for (auto [keyword, value] : properties) {
        if (FindInitProperty({{keyword, value}}, "Password"))
            continue;
        if (FindInitProperty({{keyword, value}}, "Extended Properties"))
            value = WithoutOdbcPassword(value);
        if (!kept.empty())
            kept += ';';
        // A value with a separator, quote or space goes into double quotes, with the quotes inside
        // it doubled: a"b becomes "a""b". Without that, the ";" in an Extended Properties value
        // such as DSN=a;UID=b would end the pair early when the string is read again.
        const bool quote = value.find_first_of(";\"' ") != std::string::npos;
        std::string quoted;
        for (const char c : value) {
            quoted += c;
            if (c == '"')
                quoted += '"';
        }
        kept += keyword + "=" + (quote ? "\"" + quoted + "\"" : value);
    }
    return kept;
}

// Asks for an interface of this provider's own, so that another provider's data source is refused
// with an error record instead of being misread.
HRESULT InitTextOf(IUnknown* dataSource, ComPtr<IInitializationText>& text) {
    if (!dataSource ||
        FAILED(dataSource->QueryInterface(IInitializationText::iid,
                                          reinterpret_cast<void**>(text.ReleaseAndGetAddressOf()))))
        return ReportProblem("The object is no data source of this provider", IDataInitialize::iid,
                             E_INVALIDARG);
    return S_OK;
}

// IDataInitialize, shared by the service and the data-link object.
template <class T, class... Interfaces>
class Initializer : public vlm::ComClass<T, IDataInitialize, Interfaces...> {
public:
    static constexpr vlm::Aggregation aggregation = vlm::Aggregation::NotAllowed;

    HRESULT GetDataSource(IUnknown* outer, DWORD, LPCOLESTR initString, REFIID riid,
                          IUnknown** dataSource) override {
        if (!dataSource)
            return E_INVALIDARG;
        *dataSource = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // A null string counts as an empty one, and the data source is then created without any
        // properties given.
        return CreateDataSource(initString ? vlm::WideToAnsi(initString) : std::string(), riid,
                                reinterpret_cast<void**>(dataSource));
    }
    HRESULT GetInitializationString(IUnknown* dataSource, bool includePassword,
                                    LPOLESTR* initString) override {
        if (!initString)
            return E_INVALIDARG;
        *initString = nullptr;
        ComPtr<IInitializationText> text;
        const HRESULT hr = InitTextOf(dataSource, text);
        if (FAILED(hr))
            return hr;
        // Only this path strips passwords; with includePassword the text goes out exactly as the
        // data source holds it.
        const std::u16string wide =
            vlm::AnsiToWide(includePassword ? text->Text() : WithoutPassword(text->Text()));
        *initString = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
        if (!*initString)
            return E_OUTOFMEMORY;
        std::memcpy(*initString, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
        return S_OK;
    }
};

class DataInitialize final : public Initializer<DataInitialize> {};

class DataLinks final : public Initializer<DataLinks, IDBPromptInitialize> {
public:
    // dataSource works both ways, so it is not cleared at the start as in GetDataSource: an object
    // passed in has its text edited in place, and null asks for a new data source made from the
    // edited text.
    HRESULT PromptDataSource(IUnknown* outer, HWND, DBPROMPTOPTIONS, ULONG, DBSOURCETYPE*, LPCOLESTR,
                             REFIID riid, IUnknown** dataSource) override {
        if (!dataSource)
            return E_INVALIDARG;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        DataLinkPresenter presenter;
        {
            // The presenter is copied under the lock and called after it is released. A dialog may
            // stay open for long, and holding the lock would block SetDataLinkPresenter and
            // HasDataLinkPresenter all that time, or lock up a presenter that calls them itself.
            std::lock_guard guard(dataLinkPresenterLock);
            presenter = DataLinkPresenterSlot();
        }
        if (!presenter)
            return ReportProblem("No data link dialog is available", IDBPromptInitialize::iid, E_FAIL);
        ComPtr<IInitializationText> text;
        if (*dataSource) {
            const HRESULT hr = InitTextOf(*dataSource, text);
            if (FAILED(hr))
                return hr;
        }
        std::string edited = text ? text->Text() : std::string();
        const HRESULT answer = presenter(edited);
        // Compared with S_OK and not tested with FAILED, so that a success code such as S_FALSE
        // also ends here, with nothing created or changed.
        if (answer != S_OK)
            return answer;
        if (text)
            return text->SetText(edited);
        return CreateDataSource(edited, riid, reinterpret_cast<void**>(dataSource));
    }
    HRESULT PromptFileName(HWND, DBPROMPTOPTIONS, LPCOLESTR, LPCOLESTR, LPOLESTR* selectedFile) override {
        if (selectedFile)
            *selectedFile = nullptr;
        return E_NOTIMPL;
    }
};

// Makes a class factory for T and returns the interface asked for. The ComPtr gives up its own
// reference at the end, so only the one from QueryInterface keeps the factory alive.
template <class T> HRESULT ServiceClassObject(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<ClassFactory> factory;
    const HRESULT hr = CreateObject(factory, ThisModule(), &CreateInstance<T>);
    if (FAILED(hr))
        return hr;
    return factory->QueryInterface(iid, out);
}

} // namespace

DataLinkPresenter SetDataLinkPresenter(DataLinkPresenter presenter) {
    std::lock_guard guard(dataLinkPresenterLock);
    // The swap leaves the previous presenter in the parameter, which is returned so that the
    // caller can put it back later. An empty presenter removes the current one.
    std::swap(DataLinkPresenterSlot(), presenter);
    return presenter;
}

// The answer may be out of date as soon as the lock is released, so PromptDataSource makes its own
// check on its copy.
bool HasDataLinkPresenter() {
    std::lock_guard guard(dataLinkPresenterLock);
    return static_cast<bool>(DataLinkPresenterSlot());
}
} // namespace vlm::oledb

namespace vlm {
HRESULT GetDataInitializeClassObject(REFIID iid, void** out) {
    return oledb::ServiceClassObject<oledb::DataInitialize>(iid, out);
}

HRESULT GetDataLinksClassObject(REFIID iid, void** out) {
    return oledb::ServiceClassObject<oledb::DataLinks>(iid, out);
}
} // namespace vlm

namespace {
// Exists for its initializer, which registers both classes while the module's statics are set up,
// before any call into this code. The comma operator runs the two registrations in order and then
// yields true, so their results are not looked at.
[[maybe_unused]] const bool dataServicesRegistered =
    (vlm::RegisterSystemClass(CLSID_MSDAINITIALIZE, vlm::GetDataInitializeClassObject),
     vlm::RegisterSystemClass(CLSID_DataLinks, vlm::GetDataLinksClassObject), true);
} // namespace
