// Calls an entry point of an in-process server the way a registration tool does: load, call, unload.
#pragma once

#include "platform/com/HResult.h"

#include <dlfcn.h>

namespace vlm::testing {

inline HRESULT CallLibraryEntry(const char* path, const char* entry) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return CO_E_DLLNOTFOUND;
    auto function = reinterpret_cast<HRESULT (*)()>(dlsym(library, entry));
    HRESULT hr = function ? function() : CO_E_ERRORINDLL;
    dlclose(library);
    return hr;
}

} // namespace vlm::testing
