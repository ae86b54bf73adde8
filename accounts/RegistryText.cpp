/*
 * Reads text values and sub-key names through the ANSI registry calls and reports failure only as
 * an empty or shorter result.
 */
#include "accounts/RegistryText.h"

#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// A key name's buffer (MAX_PATH with its terminator).
constexpr DWORD kSubKeyNameSize = 261;
} // namespace

std::string KVBRegistryText(HKEY key, const char* value, DWORD size) {
    std::vector<char> buffer(size, '\0');
    DWORD read = size;
    DWORD type = 0;
    if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &read) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    // Registry text need not end in a terminator: "abc" gives 3 characters whether read is 3 or 4.
    return std::string(buffer.data(), strnlen(buffer.data(), std::min<std::size_t>(read, size)));
}

std::vector<std::string> KVBRegistrySubKeys(HKEY key) {
    std::vector<std::string> names;
    char name[kSubKeyNameSize];
    for (DWORD index = 0;; ++index) {
        // Reset each round, because the call replaces the buffer size with the length of the name
        // found.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}
