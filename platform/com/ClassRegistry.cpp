#include "platform/com/ClassRegistry.h"

#include "platform/com/GlobalInterfaceTable.h"
#include "platform/com/Memory.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Registry.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT (*)();

struct LoadedLibrary {
    void* handle = nullptr;
    GetClassObjectFunction getClassObject = nullptr;
    CanUnloadNowFunction canUnloadNow = nullptr;
};

struct RegisteredClass {
    CLSID clsid;
    ComPtr<IUnknown> classObject;
};

// What HKCR\CLSID\{clsid}\InprocServer32 named, and the DllGetClassObject of that library once loaded.
struct ResolvedClass {
    std::string path; // "" when the class has none
    GetClassObjectFunction getClassObject = nullptr;
};

struct ClassRegistry {
    std::mutex mutex;
    // The classes resolved in registry generation classesGeneration: objects are created several times
    // per message, each lookup otherwise a walk of the registry's tree and of the loaded libraries.
    std::unordered_map<CLSID, ResolvedClass> classes;
    uint64_t classesGeneration = 0;
    std::map<std::string, LoadedLibrary> libraries;
    std::map<DWORD, RegisteredClass> registered;
    DWORD nextCookie = 1;
    vlm::LibraryLoadListener loadListener = nullptr;
    // The platform's own services, each registered by its service as the library loads.
    std::unordered_map<CLSID, vlm::SystemClassObjectFunction> systemClasses;
    vlm::LocalServerConnectFunction connectLocalServer = nullptr;
};

ClassRegistry& Registry() {
    static ClassRegistry& registry = *new ClassRegistry; // outlives objects released at exit
    return registry;
}

thread_local int initializeCount = 0;

// The default value of HKCR\<path>, or false; *unreadable (when given) tells a registry that cannot
// be read from a key or value that is not there.
bool ReadClassesRootDefault(const std::string& path, std::string& value, bool* unreadable = nullptr) {
    HKEY key = nullptr;
    if (const LONG error = RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key);
        error != ERROR_SUCCESS) {
        if (unreadable)
            *unreadable = error == ERROR_BADDB || error == ERROR_CANTREAD;
        return false;
    }
    DWORD type = 0, size = 0;
    bool ok = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ);
    if (ok) {
        std::string data(size, '\0');
        ok = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
             ERROR_SUCCESS;
        data.resize(size);
        while (!data.empty() && data.back() == '\0')
            data.pop_back();
        value = data;
    }
    RegCloseKey(key);
    return ok;
}

// The class as resolved in `generation`, or null; call with the registry's lock held. A newer
// generation forgets what older ones resolved.
ResolvedClass* Resolved(ClassRegistry& registry, REFCLSID clsid, uint64_t generation) {
    if (registry.classesGeneration != generation) {
        if (registry.classesGeneration < generation) {
            registry.classes.clear();
            registry.classesGeneration = generation;
        }
        return nullptr;
    }
    const auto found = registry.classes.find(clsid);
    return found == registry.classes.end() ? nullptr : &found->second;
}

// S_FALSE when the library was loaded already.
HRESULT LoadLibraryFor(ClassRegistry& registry, const std::string& path, LoadedLibrary*& out) {
    auto found = registry.libraries.find(path);
    if (found != registry.libraries.end()) {
        out = &found->second;
        return S_FALSE;
    }
    // Every function is bound at load: a server missing one fails here, with the loader's reason, rather
    // than ending the process at its first call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "velmora: cannot load %s: %s\n", path.c_str(), dlerror());
        return CO_E_DLLNOTFOUND;
    }
    LoadedLibrary library;
    library.handle = handle;
    library.getClassObject = reinterpret_cast<GetClassObjectFunction>(dlsym(handle, "DllGetClassObject"));
    library.canUnloadNow = reinterpret_cast<CanUnloadNowFunction>(dlsym(handle, "DllCanUnloadNow"));
    if (!library.getClassObject) {
        dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    out = &registry.libraries.emplace(path, library).first->second;
    return S_OK;
}

// HKCR\CLSID\{clsid}\InprocServer32 through the cache, `generation` taken before; REGDB_E_READREGDB when
// the registry cannot be read.
HRESULT ServerPath(ClassRegistry& registry, REFCLSID clsid, uint64_t generation, std::string& path) {
    {
        std::lock_guard lock(registry.mutex);
        if (const ResolvedClass* resolved = Resolved(registry, clsid, generation)) {
            path = resolved->path;
            return S_OK;
        }
    }
    bool unreadable = false;
    ReadClassesRootDefault("CLSID\\" + vlm::GuidToString(clsid) + "\\InprocServer32", path, &unreadable);
    if (unreadable)
        return REGDB_E_READREGDB;
    std::lock_guard lock(registry.mutex);
    // Kept only when the registry has not moved on during the read.
    if (registry.classesGeneration == generation)
        registry.classes.try_emplace(clsid, ResolvedClass{path});
    return S_OK;
}

} // namespace

namespace vlm {
void RegisterSystemClass(REFCLSID clsid, SystemClassObjectFunction getClassObject) {
    ClassRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.systemClasses[clsid] = getClassObject;
}

void RegisterLocalServerConnector(LocalServerConnectFunction connect) {
    ClassRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.connectLocalServer = connect;
}

std::string InprocServerPath(REFCLSID clsid) {
    std::string path;
    if (FAILED(ServerPath(Registry(), clsid, vlm::RegistryGeneration(), path)))
        path.clear();
    return path;
}

bool InprocServerLoaded(const std::string& path) {
    ClassRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    return registry.libraries.count(path) != 0;
}

LibraryLoadListener SetLibraryLoadListener(LibraryLoadListener listener) {
    ClassRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    return std::exchange(registry.loadListener, listener);
}
} // namespace vlm

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void*, DWORD) {
    return initializeCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (initializeCount > 0)
        --initializeCount;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** out) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!(context & CLSCTX_INPROC))
        return REGDB_E_CLASSNOTREG;
    ClassRegistry& registry = Registry();
    ComPtr<IUnknown> local;
    vlm::SystemClassObjectFunction system = nullptr;
    {
        std::lock_guard lock(registry.mutex);
        for (auto& [cookie, entry] : registry.registered)
            if (entry.clsid == clsid) {
                local = entry.classObject;
                break;
            }
        if (const auto found = registry.systemClasses.find(clsid); found != registry.systemClasses.end())
            system = found->second;
    }
    if (local)
        return local->QueryInterface(iid, out);
    if (system)
        return system(iid, out);

    // Taken before any read, so nothing is kept under a generation older than what was read.
    const uint64_t generation = vlm::RegistryGeneration();
    GetClassObjectFunction getClassObject = nullptr;
    {
        std::lock_guard lock(registry.mutex);
        if (const ResolvedClass* resolved = Resolved(registry, clsid, generation))
            getClassObject = resolved->getClassObject;
    }
    if (getClassObject)
        return getClassObject(clsid, iid, out);
    std::string path;
    if (const HRESULT hr = ServerPath(registry, clsid, generation, path); FAILED(hr))
        return hr;
    if (path.empty())
        return REGDB_E_CLASSNOTREG;
    vlm::LibraryLoadListener listener = nullptr;
    {
        std::lock_guard lock(registry.mutex);
        LoadedLibrary* library = nullptr;
        HRESULT hr = LoadLibraryFor(registry, path, library);
        if (FAILED(hr))
            return hr;
        getClassObject = library->getClassObject;
        if (hr == S_OK)
            listener = registry.loadListener;
        if (ResolvedClass* resolved = Resolved(registry, clsid, generation);
            resolved && resolved->path == path)
            resolved->getClassObject = getClassObject;
    }
    if (listener)
        listener(path);
    return getClassObject(clsid, iid, out);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer && iid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    if (clsid == CLSID_StdGlobalInterfaceTable) {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return vlm::GetGlobalInterfaceTable()->QueryInterface(iid, out);
    }
    ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IClassFactory::iid,
                                  reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()));
    if (hr == REGDB_E_CLASSNOTREG && (context & CLSCTX_LOCAL_SERVER) && !outer) {
        vlm::LocalServerConnectFunction connect = nullptr;
        {
            ClassRegistry& registry = Registry();
            std::lock_guard lock(registry.mutex);
            connect = registry.connectLocalServer;
        }
        std::string command;
        if (connect &&
            ReadClassesRootDefault("CLSID\\" + vlm::GuidToString(clsid) + "\\LocalServer32", command) &&
            !command.empty())
            return connect(clsid, iid, out);
    }
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(outer, iid, out);
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD, DWORD, DWORD* cookie) {
    if (!classObject || !cookie)
        return E_INVALIDARG;
    ClassRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    *cookie = registry.nextCookie++;
    registry.registered[*cookie] = {clsid, classObject};
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    ComPtr<IUnknown> released; // released outside the lock
    ClassRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    auto found = registry.registered.find(cookie);
    if (found == registry.registered.end())
        return E_INVALIDARG;
    released = std::move(found->second.classObject);
    registry.registered.erase(found);
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!progId || !clsid)
        return E_INVALIDARG;
    *clsid = CLSID_NULL;
    if (progId[0] == u'{')
        return CLSIDFromString(progId, clsid);
    std::string name = vlm::WideToAnsi(progId);
    std::string text;
    if (name.empty() || !ReadClassesRootDefault(name + "\\CLSID", text) ||
        !vlm::GuidFromString(text, *clsid)) {
        *clsid = CLSID_NULL;
        return CO_E_CLASSSTRING;
    }
    return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (!progId)
        return E_INVALIDARG;
    *progId = nullptr;
    std::string text;
    if (!ReadClassesRootDefault("CLSID\\" + vlm::GuidToString(clsid) + "\\ProgID", text) || text.empty())
        return REGDB_E_CLASSNOTREG;
    std::u16string wide = vlm::AnsiToWide(text);
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (!out)
        return E_OUTOFMEMORY;
    std::char_traits<char16_t>::copy(out, wide.c_str(), wide.size() + 1);
    *progId = out;
    return S_OK;
}

void CoFreeUnusedLibraries() {
    ClassRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    for (auto it = registry.libraries.begin(); it != registry.libraries.end();) {
        const LoadedLibrary& library = it->second;
        if (library.canUnloadNow && library.canUnloadNow() == S_OK) {
            for (auto& [clsid, resolved] : registry.classes)
                if (resolved.path == it->first)
                    resolved.getClassObject = nullptr;
            dlclose(library.handle);
            it = registry.libraries.erase(it);
        } else {
            ++it;
        }
    }
}
