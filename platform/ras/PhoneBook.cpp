/*
 * Parses the phone book line by line, with a current index that section lines move and key lines
 * write through. A line that does not fit is passed over, so a file that cannot be opened is the
 * one failure reported.
 */
#include "platform/ras/PhoneBook.h"

#include "platform/win32/Registry.h"
#include "platform/win32/RegistryHive.h"

#include <algorithm>
#include <fstream>
#include <string_view>

namespace vlm::ras {

namespace {

// Strips '\r' as well, because the file is read in binary and keeps CRLF endings. The result is a
// view into the argument's characters.
std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

std::string DefaultPhoneBookPath() {
    return VelmoraHome() + "/rasphone.pbk";
}

bool ReadPhoneBook(const std::string& path, std::vector<PhoneBookEntry>& entries) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    // Cleared after the open succeeded, so a failed read leaves the caller's entries as they were.
    entries.clear();
    // An index, not a pointer: adding an entry moves the others.
    std::size_t current = entries.size();
    std::string line;
    while (std::getline(file, line)) {
        const std::string_view text = Trimmed(line);
        if (text.empty() || text.front() == ';' || text.front() == '#')
            continue;
        // A lone "[" fails the second test, so the text has at least two characters and size() - 2
        // cannot wrap.
        if (text.front() == '[' && text.back() == ']') {
            const std::string_view name = Trimmed(text.substr(1, text.size() - 2));
            auto same = [&](const PhoneBookEntry& entry) { return vlm::EqualsNoCase(entry.name, name); };
            auto found = std::find_if(entries.begin(), entries.end(), same);
            // For a new name this is the old size, the very index push_back fills next.
            current = static_cast<std::size_t>(found - entries.begin());
            if (found == entries.end())
                entries.push_back(PhoneBookEntry{std::string(name), {}, {}});
            continue;
        }
        const std::size_t equals = text.find('=');
        // The index equals the size until the first section line, so keys before it are dropped.
        if (current == entries.size() || equals == std::string_view::npos)
            continue;
        const std::string_view key = Trimmed(text.substr(0, equals));
        const std::string value(Trimmed(text.substr(equals + 1)));
        if (vlm::EqualsNoCase(key, "Interface"))
            entries[current].interfaceName = value;
        else if (vlm::EqualsNoCase(key, "HangUp"))
            entries[current].hangUp = value;
    }
    return true;
}

} // namespace vlm::ras
