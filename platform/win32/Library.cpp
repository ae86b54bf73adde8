#include "platform/win32/Library.h"

#include "platform/win32/Environment.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Registry.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// Loads per handle: the loader counts them too, but a handle must be known before dlsym or dlclose
// sees it, since those crash on one that is not loaded.
struct LoadedLibraries {
    std::mutex mutex;
    std::unordered_map<void*, unsigned> loads;
};

LoadedLibraries& Loaded() {
    static LoadedLibraries loaded;
    return loaded;
}

bool IsLoaded(void* handle) {
    std::lock_guard lock(Loaded().mutex);
    return Loaded().loads.contains(handle);
}

bool HasExtension(const std::string& name) {
    return name.find('.') != std::string::npos;
}

// The value under kLibrariesKey for a bare name, with environment references of REG_EXPAND_SZ expanded;
// empty when there is none.
std::string MappedPath(const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, vlm::kLibrariesKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    DWORD type = REG_NONE;
    DWORD size = 0;
    std::string data;
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        data.resize(size);
        if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                             &size) != ERROR_SUCCESS)
            data.clear();
        data.resize(std::min<std::size_t>(std::strlen(data.c_str()), size));
    }
    RegCloseKey(key);
    if (type != REG_EXPAND_SZ || data.empty())
        return data;
    return ExpandedPath(data);
}

// What dlopen is given for a library name.
std::string FileToOpen(std::string name) {
    if (name.find_first_of("/\\") != std::string::npos) {
        std::replace(name.begin(), name.end(), '\\', '/');
        return name;
    }
    if (name.back() == '.')
        name.pop_back();
    else if (!HasExtension(name))
        name += ".dll";
    std::string mapped = MappedPath(name);
    return mapped.empty() ? name : mapped;
}

DWORD LoadFailure(const std::string& file) {
    struct stat status {};
    const bool isPath = file.find('/') != std::string::npos;
    if (isPath && stat(file.c_str(), &status) != 0)
        return ERROR_MOD_NOT_FOUND;
    // The file is there (or was searched for): a missing dependency still counts as a missing module.
    const char* why = dlerror();
    if (!isPath || (why && std::strstr(why, "No such file")))
        return ERROR_MOD_NOT_FOUND;
    return ERROR_BAD_EXE_FORMAT;
}

} // namespace

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    if (!lpLibFileName || !*lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string file = FileToOpen(lpLibFileName);
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        SetLastError(LoadFailure(file));
        return nullptr;
    }
    std::lock_guard lock(Loaded().mutex);
    ++Loaded().loads[handle];
    return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (!hModule || !IsLoaded(hModule)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (reinterpret_cast<std::uintptr_t>(lpProcName) <= 0xFFFF) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* address = dlsym(hModule, lpProcName);
    if (!address) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(address);
}

BOOL FreeLibrary(HMODULE hLibModule) {
    {
        std::lock_guard lock(Loaded().mutex);
        auto found = Loaded().loads.find(hLibModule);
        if (!hLibModule || found == Loaded().loads.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--found->second == 0)
            Loaded().loads.erase(found);
    }
    dlclose(hLibModule);
    return TRUE;
}

namespace vlm {
LONG SetLibraryPath(const std::string& name, const std::string& path) {
    HKEY key = nullptr;
    LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kLibrariesKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  &key, nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    result = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                            static_cast<DWORD>(path.size() + 1));
    RegCloseKey(key);
    return result;
}
} // namespace vlm
