/*
 * Builds the host's runtime objects in the order they depend on each other, links the registered
 * modules into the registrator chain and takes it all down again. A failing step in Start runs
 * Stop, so Stop has to cope with a half-built runtime. The serving pointer publishes one started
 * runtime, through which the static callbacks LookUpService and LibraryLoaded get back to an
 * object. A set system_ is also the mark that Start has been here.
 */
#include "host/script/HostRuntime.h"

#include "framework/registration/SystemRegistrator.h"
#include "host/runtime/HexWord.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Registry.h"

#include <atomic>
#include <ostream>
#include <utility>

namespace vlm {
namespace {

constexpr const char* kModulesKey = "Software\\Orvane\\Velmora\\Modules";

struct ModuleValue {
    std::string name;
    std::string data;
};

// The string values under the Modules key, in the registry's order; others are skipped.
std::vector<ModuleValue> ModuleValues() {
    std::vector<ModuleValue> values;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kModulesKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return values;
    DWORD longestName = 0, longestData = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName,
                     &longestData, nullptr, nullptr);
    for (DWORD index = 0;; ++index) {
        // The reported longest lengths leave out the name's terminator, hence the extra byte. Both
        // sizes are overwritten by the call with what it stored, so they are set afresh on every
        // turn.
        std::string name(longestName + 1, '\0'), data(longestData + 1, '\0');
        DWORD nameLength = static_cast<DWORD>(name.size()), dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        LONG status = RegEnumValueA(key, index, name.data(), &nameLength, nullptr, &type,
                                    reinterpret_cast<LPBYTE>(data.data()), &dataSize);
        if (status != ERROR_SUCCESS)
            break;
        if (type != REG_SZ)
            continue;
        name.resize(nameLength);
        data.resize(dataSize);
        // The data size counts a stored terminator, the name length does not. A class id in braces
        // has 38 characters and usually comes as 39 bytes; without this trim the null would stay
        // part of the text.
        while (!data.empty() && data.back() == '\0')
            data.pop_back();
        values.push_back({std::move(name), std::move(data)});
    }
    RegCloseKey(key);
    return values;
}

} // namespace

HostRuntime::~HostRuntime() {
    Stop();
}

namespace {
// The runtime whose services the host's own framework code finds; null while none is started.
std::atomic<HostRuntime*> serving{nullptr};
} // namespace

// The caller gets a reference of its own through QueryInterface. E_UNEXPECTED means that no
// runtime is published, E_NOINTERFACE that this one does not offer the interface.
HRESULT HostRuntime::LookUpService(REFIID iid, IUnknown** out) {
    HostRuntime* runtime = serving.load();
    if (!runtime)
        return E_UNEXPECTED;
    if (iid == uuidof<IKVBLogger>() && runtime->logger_)
        return runtime->logger_->QueryInterface(iid, reinterpret_cast<void**>(out));
    if (iid == uuidof<IKVBSystemObject>() && runtime->systemObject_)
        return runtime->systemObject_->QueryInterface(iid, reinterpret_cast<void**>(out));
    return E_NOINTERFACE;
}

HRESULT HostRuntime::Start() {
    if (system_)
        return S_FALSE;
    HRESULT hr = CreateObject(logger_);
    if (SUCCEEDED(hr)) {
        logger_->Open(); // a log that cannot be opened fails its writes, not the host
        hr = CreateObject(systemObject_);
    }
    if (SUCCEEDED(hr))
        hr = thread_.Start();
    if (SUCCEEDED(hr)) {
        systemObject_->SetWindow(thread_.Window());
        ComPtr<CKVBSystemRegistrator> system;
        hr = CreateObject(system);
        system_ = system.Get();
    }
    if (SUCCEEDED(hr))
        hr = Advise(uuidof<IKVBLogger>(), static_cast<IKVBLogger*>(logger_.Get()));
    if (SUCCEEDED(hr))
        hr = Advise(uuidof<IKVBSystemObject>(), static_cast<IKVBSystemObject*>(systemObject_.Get()));
    if (SUCCEEDED(hr))
        hr = CreateObject(hostRegistrator_);
    if (SUCCEEDED(hr)) {
        IKVBRegistrator* local = hostRegistrator_.Get();
        // With a registrator in local this call lists it; Stop passes null for both arguments to
        // let the listed ones go.
        hr = system_->Initialize(nullptr, &local);
    }
    if (FAILED(hr)) {
        Stop();
        return hr;
    }
    HostRuntime* none = nullptr;
    // The first runtime to start takes the callbacks; a second one in the process runs without
    // being found through them. lookupInstalled_ records which it was, so that Stop puts back the
    // previous callbacks only where they were replaced. serving is set first, so a callback finds
    // a runtime as soon as it is installed.
    if (serving.compare_exchange_strong(none, this)) {
        previousLookup_ = SetHostServiceLookup(&HostRuntime::LookUpService);
        previousLoadListener_ = SetLibraryLoadListener(&HostRuntime::LibraryLoaded);
        lookupInstalled_ = true;
    }
    executer_.SetLog([this](const std::string& line) { Log(line); });
    executer_.Start(thread_, system_.Get(), systemObject_.Get());
    LinkModules();
    return S_OK;
}

HRESULT HostRuntime::Advise(REFIID iid, IUnknown* sink) {
    GUID advised = iid;
    LONG cookie = 0;
    HRESULT hr = system_->Advise(&advised, sink, &cookie);
    // The cookie is kept only for an advise that worked, so cookies_ holds exactly what Stop has
    // to unadvise.
    if (SUCCEEDED(hr))
        cookies_.push_back(cookie);
    return hr;
}

void HostRuntime::LinkModules() {
    for (ModuleValue& value : ModuleValues()) {
        CLSID clsid{};
        if (!GuidFromString(value.data, clsid)) {
            Log("Module " + value.name + " not loaded: \"" + value.data + "\" is no class id");
            continue;
        }
        std::string library = InprocServerPath(clsid);
        if (library.empty()) {
            Log("Module " + value.name + " not loaded: error " + host::HexWord(REGDB_E_CLASSNOTREG));
            continue;
        }
        ComPtr<CKVBDeferredModule> module;
        HRESULT hr = CreateObject(module);
        if (FAILED(hr)) {
            Log("Module " + value.name + " not loaded: error " + host::HexWord(hr));
            continue;
        }
        // Asked here because Setup takes library over by move just below.
        const bool loaded = InprocServerLoaded(library);
        module->Setup(value.name, clsid, std::move(library), [this](const std::string& line) { Log(line); });
        IKVBRegistrator* local = nullptr;
        module->Initialize(system_.Get(), &local);
        system_->Initialize(nullptr, &local);
        local->Release();
        // Loaded before the start, the library brings no load to link it at: an object of it made by
        // class id must find its registrator linked.
        if (loaded)
            module->Link();
        {
            std::lock_guard lock(deferredMutex_);
            deferred_.push_back(module);
        }
        modules_.push_back({std::move(value.name), module});
    }
}

void HostRuntime::LibraryLoaded(const std::string& path) {
    HostRuntime* runtime = serving.load();
    if (!runtime)
        return;
    std::vector<ComPtr<CKVBDeferredModule>> modules;
    {
        std::lock_guard lock(runtime->deferredMutex_);
        modules = runtime->deferred_;
    }
    for (const ComPtr<CKVBDeferredModule>& module : modules)
        if (module->Library() == path)
            module->Link();
}

// Also runs from the destructor and after a failed Start, so each step tests for, or does nothing
// about, what was not built. The std::exchange calls leave the members empty, which makes a second
// Stop harmless and a new Start possible.
void HostRuntime::Stop() {
    executer_.Stop(thread_);
    if (std::exchange(lookupInstalled_, false)) {
        SetHostServiceLookup(previousLookup_);
        SetLibraryLoadListener(previousLoadListener_);
        serving.store(nullptr);
    }
    if (system_)
        system_->Initialize(nullptr, nullptr);
    // A module registrator lives on in its library and would keep the system registrator alive.
    {
        std::lock_guard lock(deferredMutex_);
        deferred_.clear();
    }
    for (LinkedModule& module : std::exchange(modules_, {})) {
        IKVBRegistrator* self = nullptr;
        if (SUCCEEDED(module.registrator->Initialize(nullptr, &self)) && self)
            self->Release();
    }
    // Has to come before system_ is reset. Cookies exist only if Start got as far as creating
    // system_, so the pointer needs no test here.
    for (LONG cookie : std::exchange(cookies_, {}))
        system_->Unadvise(cookie);
    system_.Reset();
    hostRegistrator_.Reset();
    thread_.Stop();
    // The thread's window is gone by now, and others may still hold the system object, so it must
    // stop handing that window out.
    if (systemObject_)
        systemObject_->SetWindow(nullptr);
    if (logger_) {
        logger_->Close();
        // Whoever else holds the logger outlives the stream the report writes to.
        logger_->SetFailureReport(nullptr);
    }
    systemObject_.Reset();
    logger_.Reset();
}

// The report keeps a reference to err, which must therefore live until Stop removes the report;
// command is copied into the prefix.
void HostRuntime::ReportLogFailures(std::ostream& err, const std::string& command) {
    if (logger_)
        logger_->SetFailureReport([&err, prefix = "velmora " + command + ": "](const std::string& text) {
            err << prefix << text << std::endl;
        });
}

void HostRuntime::Log(const std::string& text) {
    // Text that comes before Start has made both objects, or after Stop has released them, is
    // dropped without an error.
    if (!logger_ || !systemObject_)
        return;
    LONG pid = 0;
    systemObject_->get_LoggerPID(&pid);
    Bstr source(u"Host"), description(AnsiToWide(text));
    logger_->Write(kKVBLogError, pid, source.Get(), description.Get(), nullptr);
}

} // namespace vlm
