// Writes registry values of any type and content for the registry readers' tests.
#pragma once

#include "platform/win32/Registry.h"

#include <gtest/gtest.h>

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

} // namespace vlm::testing
