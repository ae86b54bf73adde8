// Writes raw registry values and reads back what a registration wrote, for tests.
#pragma once

#include "platform/win32/Registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vlm::testing {

inline void SetRawValue(HKEY root, const char* subkey, const char* name, DWORD type,
                        const std::string& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, subkey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              LONG{ERROR_SUCCESS});
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              LONG{ERROR_SUCCESS});
    RegCloseKey(key);
}

// A REG_SZ written as the platform asks writers to: with its terminator counted.
inline void SetText(HKEY root, const char* subkey, const char* name, const std::string& text) {
    SetRawValue(root, subkey, name, REG_SZ, std::string(text) + '\0');
}

inline std::string DwordBytes(DWORD v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

// The REG_SZ value name (empty: the default value) of root\path; nothing when key or value is missing.
inline std::optional<std::string> ReadRegistryString(HKEY root, const std::string& path,
                                                     const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    char data[1024];
    DWORD size = sizeof data;
    DWORD type = 0;
    LONG result = RegQueryValueExA(key, name.empty() ? nullptr : name.c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    return std::string(data, size > 0 && data[size - 1] == '\0' ? size - 1 : size);
}

inline bool RegistryKeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

} // namespace vlm::testing
