/*
 * Moves a variable's text between BSTRs and ANSI bytes in the registry and keeps no copy of the
 * value, so a read opens the key afresh and sees what another process stored last. Both accessors
 * take their path from KeyPath, and a read that cannot open the key turns into a write of the
 * default.
 */
#include "engine/RegistryVariable.h"

#include "engine/RegistryVariableKey.h"
#include "framework/layers/DescriptorText.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Registry.h"

#include <cstring>
#include <vector>

namespace {

constexpr const char* kValueName = "CurrentValue";

// The REG_SZ text up to its first zero byte; empty when the value is missing or of another type.
std::string ReadText(HKEY key) {
    for (;;) {
        DWORD type = REG_NONE;
        DWORD size = 0;
        if (RegQueryValueExA(key, kValueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return {};
        // One byte more than reported keeps the buffer non-empty, so data() is a real pointer even
        // for a value of size 0.
        std::vector<char> data(size + 1);
        const LONG result =
            RegQueryValueExA(key, kValueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        // Another process may have stored a longer text between the two reads.
        if (result == ERROR_MORE_DATA)
            continue;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            return {};
        // A REG_SZ value can be stored without a terminator, so the search for the zero byte stops
        // at the size read.
        return std::string(data.data(), strnlen(data.data(), size));
    }
}

} // namespace

const std::string& CKVBRegistryVariable::KeyPath() {
    if (!keyPath_)
        keyPath_ = KVBRegistryVariableKeyPath(vlm::WideToAnsi(name_.View()));
    return *keyPath_;
}

HRESULT CKVBRegistryVariable::get_value(BSTR* value) {
    if (!value)
        return E_POINTER;
    *value = nullptr;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        // The outcome is not looked at: the default is handed out even when the key could not be
        // created.
        put_value(defaultValue_.Get());
        return vlm::globals::CopyOut(defaultValue_, value);
    }
    const std::string text = ReadText(key);
    RegCloseKey(key);
    vlm::Bstr stored(vlm::AnsiToWide(text));
    if (!stored.Get())
        return E_OUTOFMEMORY;
    *value = stored.Detach();
    return S_OK;
}

HRESULT CKVBRegistryVariable::put_value(BSTR value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyPath().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return S_OK;
    const std::string text = KVBAnsiText(value);
    // The size counts the terminator, so "abc" is stored as 4 bytes.
    RegSetValueExA(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return S_OK;
}
