/*
 * Reads and writes single registry values, opening the key for the one call and closing it again
 * before the result is judged. The public number functions only choose the root key and share
 * GetLong and SetLong, while the text reader does its own open and query. An output argument is
 * assigned after the last check, so a failed read leaves the caller's default in place.
 */
#include "framework/registration/RegistryAccess.h"

#include "platform/win32/Registry.h"

#include <cstring>

namespace {

int GetLong(HKEY root, const char* subkey, const char* name, LONG& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    // A longer value does not fit and makes the query fail; a shorter one is caught by the size
    // check.
    BYTE data[4];
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    const LONG result = RegQueryValueExA(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof data)
        return FALSE;
    // Lowest byte first: 10 27 00 00 gives 0x2710, which is 10000. Widening to DWORD keeps the
    // shift by 24 unsigned.
    value =
        static_cast<LONG>(DWORD{data[0]} | DWORD{data[1]} << 8 | DWORD{data[2]} << 16 | DWORD{data[3]} << 24);
    return TRUE;
}

int SetLong(HKEY root, const char* subkey, const char* name, LONG value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, subkey ? subkey : "", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    const DWORD bits = static_cast<DWORD>(value);
    const BYTE data[4] = {static_cast<BYTE>(bits), static_cast<BYTE>(bits >> 8),
                          static_cast<BYTE>(bits >> 16), static_cast<BYTE>(bits >> 24)};
    const LONG result = RegSetValueExA(key, name, 0, REG_DWORD, data, sizeof data);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? TRUE : FALSE;
}

} // namespace

int KVBGetRegistryLong(const char* subkey, const char* name, LONG& value) {
    return GetLong(HKEY_LOCAL_MACHINE, subkey, name, value);
}

int KVBGetRegistryString(const char* subkey, const char* name, std::string& text) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    char data[KVB_REGISTRY_TEXT_MAX];
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    const LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return FALSE;
    // The registry may hold a text without its terminator, so size bounds the scan: "abc" stored
    // with its zero has size 4 and gives 3 characters.
    text.assign(data, strnlen(data, size));
    return TRUE;
}

int KVBSetRegistryLong(const char* subkey, const char* name, LONG value) {
    return SetLong(HKEY_LOCAL_MACHINE, subkey, name, value);
}

BOOL KVBGetUserRegistryLong(const char* subkey, const char* name, LONG& value) {
    return GetLong(HKEY_CURRENT_USER, subkey, name, value);
}

BOOL KVBSetUserRegistryLong(const char* subkey, const char* name, LONG value) {
    return SetLong(HKEY_CURRENT_USER, subkey, name, value);
}
