// What DllRegisterServer and DllUnregisterServer of a library of the system write.
//
// Registration writes the class entries and the type library (vlm::RegisterServer), the library's
// value under HKLM\Software\Orvane\Velmora\Modules (its name, holding its module registrator's class
// id), and under HKLM\Software\Orvane\Velmora\Components one key per category (its default value the
// category bit in decimal) holding one value per listed component. Writing over an earlier
// registration leaves one copy.
//
// Unregistration removes the listed values and the Modules value, then every category key, the
// Components key and the Modules key that hold nothing else (other libraries' values and keys stay),
// then the class entries and the type library. The Software, vendor and product keys always stay.
#pragma once

#include "framework/registration/ClassMap.h"
#include "platform/atl/Registration.h"

#include <string>
#include <string_view>

struct KVBModuleRecord {
    std::string_view name; // the value name under Modules: "components"
    CLSID registrator;     // the library's module registrator
    vlm::TypeLibrary typeLibrary;
    LONG categoryKeys = 0; // categories whose keys are written even when no listed component is in them
};

// SELFREG_E_CLASS when a registry write fails, E_INVALIDARG for a listing whose category has no key;
// the class entries' own failure otherwise. libraryPath goes into InprocServer32 as given.
HRESULT KVBRegisterModule(const KVBClassMap& classes, const KVBModuleRecord& module,
                          const std::string& libraryPath);
// SELFREG_E_CLASS when something could not be removed; entries already gone are no failure.
HRESULT KVBUnregisterModule(const KVBClassMap& classes, const KVBModuleRecord& module);

// The file of the library this is compiled into, absolute, as its InprocServer32 takes it: it must not
// depend on the directory the registering process ran in.
[[gnu::visibility("hidden")]] std::string KVBOwnLibraryPath();
