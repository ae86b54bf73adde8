// What the peer tests over the stand-in MAPI provider share: its entry identifiers and its message files.
#pragma once

#include <string>

namespace vlm::testing {

// The provider's identifier of a path below its profile folder: four zero bytes and the path, in hex.
inline std::string MAPIIdOf(const std::string& relative) {
    static const char* digits = "0123456789abcdef";
    std::string text = "00000000";
    for (unsigned char c : relative) {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

// A message file: its transport header, its body, its stored size and flags.
inline std::string MAPIMessageFile(const std::string& subject, const std::string& body, int size, int flags) {
    return "0x007D001E: <<END\nFrom: ann@example.org\nSubject: " + subject + "\nEND\n0x1000001E: <<END\n" +
           body + "END\n0x0E080003: " + std::to_string(size) + "\n0x0E070003: " + std::to_string(flags) +
           "\n";
}

} // namespace vlm::testing
