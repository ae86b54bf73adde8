// A registry hive in memory, and its REGEDIT4 text form.
//
// Text form:
//   REGEDIT4
//   <blank line>
//   [HKEY_LOCAL_MACHINE\Software\Key]      one section per key, closed by a blank line
//   @="default value"                      REG_SZ: "text" with \\ and \" escaped
//   "Count"=dword:0000002a                 REG_DWORD
//   "Blob"=hex:01,ff                       REG_BINARY
//   "Path"=hex(2):25,54,00                 any other type N (hex), or text that a quoted string
//                                          cannot carry exactly (hex(1)); long lists wrap with ",\"
// Value names are quoted with \\, \" and \xHH (for control characters and bytes that are not
// UTF-8) escaped; key names are written as they are. Lines may end in CR LF and ";" starts a comment.
// Strings are the stored ANSI bytes. The last line of a file with sections is blank, so a file cut
// short at a line's end is told from a complete one.
#pragma once

#include "platform/win32/AsciiCase.h"

#include "platform/com/Types.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {
// A key lies at most this many levels below its hive's root, as the platform's registry trees do.
// Every section header names its key's whole path and the walks over the tree recurse, so a deeper
// key would cost the text and the stack in proportion to the square of its depth and its depth.
inline constexpr std::size_t kMaxRegistryKeyDepth = 512;

struct RegistryValue {
    std::string name;
    DWORD type = 0;
    std::string data;
};

// One key: its name as first written, values in the order they were first set, subkeys sorted by
// case-insensitive name.
class RegistryKey {
public:
    explicit RegistryKey(std::string name = {}) : name_(std::move(name)) {}

    const std::string& Name() const { return name_; }
    const std::vector<std::unique_ptr<RegistryKey>>& Subkeys() const { return subkeys_; }
    const std::vector<RegistryValue>& Values() const { return values_; }

    const RegistryKey* Subkey(std::string_view name) const;
    RegistryKey* Subkey(std::string_view name);
    // The subkey of that name, added when missing; `added` tells which.
    RegistryKey& AddSubkey(std::string_view name, bool& added);
    bool RemoveSubkey(std::string_view name);

    const RegistryValue* Value(std::string_view name) const;
    // Replaces the data and type of a value of that name (keeping its name's case), or adds one.
    void SetValue(std::string_view name, DWORD type, std::string data);
    bool RemoveValue(std::string_view name);

private:
    std::string name_;
    std::vector<RegistryValue> values_;
    std::vector<std::unique_ptr<RegistryKey>> subkeys_;
};

struct HiveText {
    std::unique_ptr<RegistryKey> root; // null when the text is damaged
    int errorLine = 0;
    std::string error;
};

// Reads a hive's text; rootName is the hive's name as section headers start with it
// ("HKEY_LOCAL_MACHINE"). Damaged text gives a null root, the 1-based line and the reason; a section
// deeper than kMaxRegistryKeyDepth is damage too.
HiveText ParseHive(std::string_view text, std::string_view rootName);
std::string FormatHive(const RegistryKey& root, std::string_view rootName);
} // namespace vlm
