/*
 * Looks up which numbers a class's setting may take and tests a number against such a list.
 * NumberedSettingValues finds the list in a built-in table, and AmongValues reads its text anew on
 * each call.
 */
#include "host/rules/NumberedSettings.h"

#include "platform/win32/AsciiCase.h"

#include <charconv>

namespace vlm::host {

namespace {

struct Entry {
    const char* classId;
    const char* block; // "custom" or "component"
    const char* name;
    const char* values;
};

constexpr Entry kEntries[] = {
#include "NumberedSettings.inc"
    {"", "", "", ""},
};

// The number text starts with, after blanks; false when it starts with none.
bool TakeNumber(std::string_view& text, std::int64_t& number) {
    // from_chars does not skip blanks itself. It does take a leading minus, and it fails on a
    // number too large for 64 bits.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc())
        return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

} // namespace

std::string_view NumberedSettingValues(std::string_view classId, bool custom, std::string_view name) {
    const std::string_view block = custom ? "custom" : "component";
    for (const Entry& entry : kEntries)
        if (classId == entry.classId && block == entry.block && vlm::EqualsNoCase(name, entry.name))
            return entry.values;
    return {};
}

bool AmongValues(std::string_view values, std::int64_t number) {
    // With "1-3,7" and 7, the first pass reads 1 to 3 and misses, the comma is dropped, and the
    // second reads 7 to 7 and matches. An empty list matches nothing.
    for (std::int64_t low = 0; TakeNumber(values, low);) {
        std::int64_t high = low;
        if (!values.empty() && values.front() == '-') {
            values.remove_prefix(1);
            if (!TakeNumber(values, high))
                return false;
        }
        if (number >= low && number <= high)
            return true;
        if (values.empty() || values.front() != ',')
            return false;
        values.remove_prefix(1);
    }
    return false;
}

} // namespace vlm::host
