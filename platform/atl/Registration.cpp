#include "platform/atl/Registration.h"

#include "platform/win32/Registry.h"
#include "platform/win32/RegistryTransaction.h"

#include <dlfcn.h>

#include <cstdio>
#include <vector>

namespace vlm {

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return {};
    return info.dli_fname;
}

bool SetRegistryString(HKEY root, const std::string& path, std::string_view name, std::string_view value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    std::string valueName(name);
    std::string data(value);
    LONG result =
        RegSetValueExA(key, valueName.empty() ? nullptr : valueName.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>(data.size() + 1));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

bool DeleteRegistryTree(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return true;
    std::vector<std::string> children;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        children.emplace_back(name, size);
    }
    RegCloseKey(key);
    bool ok = true;
    for (const std::string& child : children)
        ok = DeleteRegistryTree(root, path + "\\" + child) && ok;
    LONG result = RegDeleteKeyA(root, path.c_str());
    return ok && (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND);
}

namespace {

bool CreateKey(const std::string& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool RegisterProgId(std::string_view progId, const ObjectEntry& entry, std::string_view currentVersion) {
    if (progId.empty())
        return true;
    std::string key(progId);
    bool ok = SetRegistryString(HKEY_CLASSES_ROOT, key, "", entry.description) &&
              SetRegistryString(HKEY_CLASSES_ROOT, key + "\\CLSID", "", GuidToString(entry.clsid));
    if (ok && !currentVersion.empty())
        ok = SetRegistryString(HKEY_CLASSES_ROOT, key + "\\CurVer", "", currentVersion);
    return ok;
}

bool RegisterClass(const ObjectEntry& entry, const std::string& libraryPath, const TypeLibrary& typeLibrary) {
    std::string key = "CLSID\\" + GuidToString(entry.clsid);
    bool ok = SetRegistryString(HKEY_CLASSES_ROOT, key, "", entry.description) &&
              SetRegistryString(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "", libraryPath) &&
              SetRegistryString(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "ThreadingModel",
                                entry.threadingModel) &&
              SetRegistryString(HKEY_CLASSES_ROOT, key + "\\TypeLib", "", GuidToString(typeLibrary.libid)) &&
              (!entry.programmable || CreateKey(key + "\\Programmable"));
    if (ok && !entry.progId.empty())
        ok = SetRegistryString(HKEY_CLASSES_ROOT, key + "\\ProgID", "", entry.progId);
    if (ok && !entry.versionIndependentProgId.empty())
        ok = SetRegistryString(HKEY_CLASSES_ROOT, key + "\\VersionIndependentProgID", "",
                               entry.versionIndependentProgId);
    return ok && RegisterProgId(entry.progId, entry, "") &&
           RegisterProgId(entry.versionIndependentProgId, entry, entry.progId);
}

std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
    return text;
}

std::string TypeLibraryKey(const TypeLibrary& typeLibrary) {
    return "TypeLib\\" + GuidToString(typeLibrary.libid) + "\\" + std::to_string(typeLibrary.major) + "." +
           std::to_string(typeLibrary.minor);
}

} // namespace

HRESULT RegisterServer(const Module& module, const std::string& libraryPath, const TypeLibrary& typeLibrary) {
    return WriteRegistryChangesAtOnce(SELFREG_E_CLASS, [&]() -> HRESULT {
        for (const ObjectEntry& entry : module.Objects())
            if (!RegisterClass(entry, libraryPath, typeLibrary))
                return SELFREG_E_CLASS;
        std::string key = TypeLibraryKey(typeLibrary);
        bool ok = SetRegistryString(HKEY_CLASSES_ROOT, key, "", typeLibrary.name) &&
                  SetRegistryString(HKEY_CLASSES_ROOT, key + "\\" + Hex(typeLibrary.locale) + "\\win32", "",
                                    libraryPath) &&
                  SetRegistryString(HKEY_CLASSES_ROOT, key + "\\FLAGS", "", "0");
        return ok ? S_OK : SELFREG_E_CLASS;
    });
}

HRESULT UnregisterServer(const Module& module, const TypeLibrary& typeLibrary) {
    return WriteRegistryChangesAtOnce(SELFREG_E_CLASS, [&]() -> HRESULT {
        bool ok = true;
        for (const ObjectEntry& entry : module.Objects()) {
            ok = DeleteRegistryTree(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(entry.clsid)) && ok;
            if (!entry.progId.empty())
                ok = DeleteRegistryTree(HKEY_CLASSES_ROOT, std::string(entry.progId)) && ok;
            if (!entry.versionIndependentProgId.empty())
                ok = DeleteRegistryTree(HKEY_CLASSES_ROOT, std::string(entry.versionIndependentProgId)) && ok;
        }
        ok = DeleteRegistryTree(HKEY_CLASSES_ROOT, "TypeLib\\" + GuidToString(typeLibrary.libid)) && ok;
        return ok ? S_OK : SELFREG_E_CLASS;
    });
}

} // namespace vlm
