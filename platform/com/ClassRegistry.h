// Creating objects by class id: classes registered in this process first, then the system's own
// classes (each registered by its service through vlm::RegisterSystemClass), then the in-process server named
// by HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, loaded on first use and asked through its exported
// DllGetClassObject. What a class resolved to (the path and that function) is remembered per
// vlm::RegistryGeneration(): this process's change of the registry applies at the next creation, another
// process's within vlm::kRegistryGenerationRecheck. A loaded server stays loaded until CoFreeUnusedLibraries
// finds its DllCanUnloadNow answering S_OK.
#pragma once

#include "platform/com/ClassFactory.h"

#include <string>

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;

// Apartments are not modelled: these count per thread and answer S_OK, then S_FALSE.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();

// REGDB_E_CLASSNOTREG: no such class; REGDB_E_READREGDB: the registry cannot be read
// (vlm::RegistryProblem() says why); CO_E_DLLNOTFOUND: its library does not load;
// CO_E_ERRORINDLL: the library has no DllGetClassObject. Only in-process contexts are served.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid, void** out);
// With CLSCTX_LOCAL_SERVER, a class that has no in-process server but HKCR\CLSID\{clsid}\LocalServer32
// comes as a proxy of the object its running publisher shares (platform/remote/LocalServer.h);
// CO_E_SERVER_EXEC_FAILURE when none is running (the server is not started).
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);

// Makes a class object of this process answer CoGetClassObject before the registry is asked.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD flags,
                              DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

// "{...}" text or a ProgID (HKCR\<ProgID>\CLSID); CO_E_CLASSSTRING when neither.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// HKCR\CLSID\{clsid}\ProgID into a CoTaskMemAlloc'ed text; REGDB_E_CLASSNOTREG when none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

void CoFreeUnusedLibraries();

namespace vlm {
// A service of this library serves its class without registry entries: it registers the class object's
// source once, as the library loads.
using SystemClassObjectFunction = HRESULT (*)(REFIID iid, void** out);
void RegisterSystemClass(REFCLSID clsid, SystemClassObjectFunction getClassObject);
// What CoCreateInstance with CLSCTX_LOCAL_SERVER calls for a class that has only a LocalServer32
// (platform/remote/ registers it).
using LocalServerConnectFunction = HRESULT (*)(REFCLSID clsid, REFIID iid, void** out);
void RegisterLocalServerConnector(LocalServerConnectFunction connect);

// The library a class is served from, as the registry names it ("" when none).
std::string InprocServerPath(REFCLSID clsid);
// Whether the library at that path (as InprocServerPath gives it) is loaded.
bool InprocServerLoaded(const std::string& path);

// Told the path of each library that CoGetClassObject loads, on the loading thread, before the library
// is asked for its first class object.
using LibraryLoadListener = void (*)(const std::string& path);
// Makes listener (may be null) the one told from now on; the one before.
LibraryLoadListener SetLibraryLoadListener(LibraryLoadListener listener);
} // namespace vlm
