/*
 * Writes and removes a library's registry entries under HKEY_LOCAL_MACHINE, each direction as one
 * function run by WriteRegistryChangesAtOnce. Both get their category keys from WrittenCategories,
 * so unregistering looks at the same keys that registering wrote. Registration stops at the first
 * failure, while unregistration goes on past one and reports it at the end.
 */
#include "framework/registration/ModuleRegistration.h"

#include "platform/win32/Registry.h"
#include "platform/win32/RegistryTransaction.h"

#include <filesystem>
#include <system_error>

namespace {

const std::string kModulesKey = "Software\\Orvane\\Velmora\\Modules";
const std::string kComponentsKey = "Software\\Orvane\\Velmora\\Components";

// category must be one bit that has a key: for others KVBCategoryKeyName gives null, which must
// not be appended to a string.
std::string CategoryKey(LONG category) {
    return kComponentsKey + "\\" + KVBCategoryKeyName(category);
}

// The keyed categories the module writes: its own and those of its listed components.
LONG WrittenCategories(const KVBClassMap& classes, const KVBModuleRecord& module) {
    // The mask drops bits without a key: 0x21, filters and helpers, leaves 0x1. A listing in 0x8
    // then makes it 0x9.
    LONG categories = module.categoryKeys & KVBAllCategoryKeys;
    for (const KVBComponentListing& listing : classes.Listings())
        categories |= listing.category;
    return categories;
}

bool DeleteValue(const std::string& path, std::string_view name) {
    HKEY key = nullptr;
    LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key);
    if (result == ERROR_FILE_NOT_FOUND)
        return true;
    if (result != ERROR_SUCCESS)
        return false;
    // A string_view need not end in a 0 byte, which the registry call needs, hence the copy.
    result = RegDeleteValueA(key, std::string(name).c_str());
    RegCloseKey(key);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

// Deletes the key when it has no subkeys and no value besides its default one.
bool DeleteKeyIfUnused(const std::string& path) {
    HKEY key = nullptr;
    LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
    if (result == ERROR_FILE_NOT_FOUND)
        return true;
    if (result != ERROR_SUCCESS)
        return false;
    DWORD subKeys = 0;
    DWORD values = 0;
    result = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                              nullptr, nullptr, nullptr);
    // The value count includes the default value when it is set, so that one is looked up
    // separately. A category key with its default alone has 1 > 1, false, and is deleted; with
    // another library's listing left it has 2 > 1 and stays.
    bool hasDefault = RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return false;
    // A key still in use is a success, not a failure: it belongs to other entries.
    if (subKeys > 0 || values > (hasDefault ? 1u : 0u))
        return true;
    result = RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

} // namespace

HRESULT KVBRegisterModule(const KVBClassMap& classes, const KVBModuleRecord& module,
                          const std::string& libraryPath) {
    // Checked before anything is written, and needed by the CategoryKey calls below.
    for (const KVBComponentListing& listing : classes.Listings())
        if (!KVBCategoryKeyName(listing.category))
            return E_INVALIDARG;
    return vlm::WriteRegistryChangesAtOnce(SELFREG_E_CLASS, [&]() -> HRESULT {
        HRESULT hr = vlm::RegisterServer(classes.Module(), libraryPath, module.typeLibrary);
        if (FAILED(hr))
            return hr;
        if (!vlm::SetRegistryString(HKEY_LOCAL_MACHINE, kModulesKey, module.name,
                                    vlm::GuidToString(module.registrator)))
            return SELFREG_E_CLASS;
        LONG categories = WrittenCategories(classes, module);
        for (const KVBCategoryKey& key : KVBCategoryKeys)
            if ((categories & key.category) &&
                !vlm::SetRegistryString(HKEY_LOCAL_MACHINE, CategoryKey(key.category), "",
                                        std::to_string(key.category)))
                return SELFREG_E_CLASS;
        for (const KVBComponentListing& listing : classes.Listings())
            if (!vlm::SetRegistryString(HKEY_LOCAL_MACHINE, CategoryKey(listing.category), listing.name,
                                        vlm::GuidToString(listing.clsid)))
                return SELFREG_E_CLASS;
        return S_OK;
    });
}

HRESULT KVBUnregisterModule(const KVBClassMap& classes, const KVBModuleRecord& module) {
    return vlm::WriteRegistryChangesAtOnce(SELFREG_E_CLASS, [&]() -> HRESULT {
        bool ok = true;
        for (const KVBComponentListing& listing : classes.Listings())
            if (KVBCategoryKeyName(listing.category))
                ok = DeleteValue(CategoryKey(listing.category), listing.name) && ok;
        // The listed values must be gone by now, or they would make their category keys count as
        // used.
        LONG categories = WrittenCategories(classes, module);
        for (const KVBCategoryKey& key : KVBCategoryKeys)
            if (categories & key.category)
                ok = DeleteKeyIfUnused(CategoryKey(key.category)) && ok;
        // After the category keys, since a remaining subkey keeps this one in place.
        ok = DeleteKeyIfUnused(kComponentsKey) && ok;
        ok = DeleteValue(kModulesKey, module.name) && ok;
        ok = DeleteKeyIfUnused(kModulesKey) && ok;
        // Runs even when a step above failed; that failure then takes precedence over this result.
        HRESULT hr = vlm::UnregisterServer(classes.Module(), module.typeLibrary);
        return ok ? hr : SELFREG_E_CLASS;
    });
}

std::string KVBOwnLibraryPath() {
    // The function's own address lies in the library it is compiled into, which is how the right
    // module is found.
    std::string path = vlm::ModulePathOf(reinterpret_cast<const void*>(&KVBOwnLibraryPath));
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // Normalizing works on the text alone: /opt/app/../lib becomes /opt/lib. If no absolute path
    // can be formed, the path is returned as found.
    return error ? path : absolute.lexically_normal().string();
}
