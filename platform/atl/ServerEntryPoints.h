// The four entry points of an in-process server library whose classes an ObjectMap declares to
// ThisModule(): VLM_SERVER_ENTRY_POINTS(typeLibrary, unloadable), once, at file scope of the library's
// module source. A library whose code goes on running once started (an interpreter and its threads)
// passes false: DllCanUnloadNow never lets it go.
#pragma once

#include "platform/atl/Module.h"
#include "platform/atl/Registration.h"

#define VLM_SERVER_ENTRY_POINTS(typeLibrary, unloadable)                                                     \
    extern "C" [[gnu::visibility("default")]] HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,          \
                                                                        void** out) {                        \
        return vlm::ThisModule().GetClassObject(clsid, iid, out);                                            \
    }                                                                                                        \
    extern "C" [[gnu::visibility("default")]] HRESULT DllCanUnloadNow() {                                    \
        return (unloadable) ? vlm::ThisModule().CanUnloadNow() : S_FALSE;                                    \
    }                                                                                                        \
    extern "C" [[gnu::visibility("default")]] HRESULT DllRegisterServer() {                                  \
        return vlm::RegisterServer(                                                                          \
            vlm::ThisModule(), vlm::ModulePathOf(reinterpret_cast<void*>(&DllRegisterServer)), typeLibrary); \
    }                                                                                                        \
    extern "C" [[gnu::visibility("default")]] HRESULT DllUnregisterServer() {                                \
        return vlm::UnregisterServer(vlm::ThisModule(), typeLibrary);                                        \
    }
