// Calls an entry point of an in-process server the way a registration tool does: load, call, unload.
#pragma once

#include "platform/com/HResult.h"
#include "platform/win32/RegistryTransaction.h"

#include <dlfcn.h>

namespace vlm::testing {

// The registry changes the entry makes, failed or not, are written once when it returns (as
// `velmora register` writes them), not one hive file replacement per key.
inline HRESULT CallLibraryEntry(const char* path, const char* entry) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return CO_E_DLLNOTFOUND;
    RegistryTransaction transaction;
    auto function = reinterpret_cast<HRESULT (*)()>(dlsym(library, entry));
    HRESULT hr = function ? function() : CO_E_ERRORINDLL;
    if (transaction.Commit() != ERROR_SUCCESS && SUCCEEDED(hr))
        hr = E_FAIL;
    dlclose(library);
    return hr;
}

} // namespace vlm::testing
