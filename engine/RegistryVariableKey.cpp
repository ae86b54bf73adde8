/*
 * Escapes a variable name byte by byte into a single registry key name and appends it to the path
 * of the Variables key.
 */
#include "engine/RegistryVariableKey.h"

#include "framework/registration/RegistryAccess.h"

namespace {
constexpr char kEscape = '%';

bool NeedsEscape(unsigned char c) {
    // The escape byte is escaped too: the name "%5C" becomes "%255C" and stays apart from the name
    // "\", which becomes "%5C".
    return c == '\\' || c == kEscape || c < 0x20 || c == 0x7F;
}
} // namespace

std::string KVBRegistryVariableKeyName(std::string_view name) {
    if (name.empty())
        return std::string(1, kEscape);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string key;
    key.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (NeedsEscape(byte)) {
            key += kEscape;
            key += kHex[byte >> 4];
            key += kHex[byte & 0xF];
        } else {
            key += c;
        }
    }
    return key;
}

std::string KVBRegistryVariableKeyPath(std::string_view name) {
    return std::string(KVB_PRODUCT_KEY) + "\\Variables\\" + KVBRegistryVariableKeyName(name);
}
