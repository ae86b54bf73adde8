// What DllRegisterServer and DllUnregisterServer write for a library's object map: per class the
// versioned and version-independent ProgIDs, HKCR\CLSID\{clsid} with InprocServer32 (the library's
// path and ThreadingModel), ProgID, VersionIndependentProgID, Programmable (for an entry that asks for
// it, the default) and TypeLib; and the type library's record under HKCR\TypeLib. Registering twice
// leaves one copy.
#pragma once

#include "platform/atl/Module.h"
#include "platform/win32/Registry.h"

#include <string>

namespace vlm {

struct TypeLibrary {
    GUID libid;
    std::string_view name; // "components 1.0 Type Library"
    WORD major = 1;
    WORD minor = 0;
    LCID locale = 0; // its key under the version is the locale in hex: 1033 gives "409"
};

// The path of the shared library or executable whose code holds address.
std::string ModulePathOf(const void* address);

// The first failing registry write ends the registration with SELFREG_E_CLASS. Both make their changes as
// one replacement of each hive's file (WriteRegistryChangesAtOnce); what came before a failure is kept.
HRESULT RegisterServer(const Module& module, const std::string& libraryPath, const TypeLibrary& typeLibrary);
// Removes what RegisterServer wrote; keys already gone are not an error.
HRESULT UnregisterServer(const Module& module, const TypeLibrary& typeLibrary);

// Writes HKEY_CLASSES_ROOT-style text values: the default value when name is empty.
bool SetRegistryString(HKEY root, const std::string& path, std::string_view name, std::string_view value);
// Deletes a key with everything below it; true when it is gone.
bool DeleteRegistryTree(HKEY root, const std::string& path);

} // namespace vlm
