#include "host/rules/KnownCustomSettings.h"

#include <cctype>
#include <set>
#include <string>
#include <utility>

namespace vlm::host {

namespace {

struct Entry {
    const char* classId;
    const char* name; // "" marks a class the guide describes
};

constexpr Entry kEntries[] = {
#include "KnownCustomSettings.inc"
    {"", ""},
};

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

const std::set<std::pair<std::string, std::string>>& Known() {
    static const std::set<std::pair<std::string, std::string>> known = [] {
        std::set<std::pair<std::string, std::string>> entries;
        for (const Entry& entry : kEntries)
            entries.emplace(entry.classId, Lower(entry.name));
        return entries;
    }();
    return known;
}

} // namespace

bool IsKnownCustomSetting(std::string_view classId, std::string_view name) {
    const auto& known = Known();
    const std::string id(classId);
    return !known.contains({id, ""}) || known.contains({id, Lower(name)});
}

} // namespace vlm::host
