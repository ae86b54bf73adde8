#include "host/rules/KnownCustomSettings.h"

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace vlm::host {

namespace {

struct Entry {
    const char* classId;
    const char* name; // "" marks a class the guide describes; "<i>" in a name stands for a number
};

constexpr Entry kEntries[] = {
#include "KnownCustomSettings.inc"
    {"", ""},
};

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Whether name is pattern, any case, where each "<...>" of pattern stands for one or more digits.
bool Matches(std::string_view pattern, std::string_view name) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '<') {
            const std::size_t close = pattern.find('>', i);
            if (close == std::string_view::npos)
                return false;
            const std::size_t digits = at;
            while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])))
                ++at;
            if (at == digits)
                return false;
            i = close;
        } else if (at == name.size() || Lower(pattern[i]) != Lower(name[at++])) {
            return false;
        }
    }
    return at == name.size();
}

// The described classes' setting names, by class id.
const std::map<std::string, std::vector<std::string_view>, std::less<>>& Known() {
    static const auto known = [] {
        std::map<std::string, std::vector<std::string_view>, std::less<>> names;
        for (const Entry& entry : kEntries) {
            std::vector<std::string_view>& list = names[entry.classId];
            if (*entry.name)
                list.push_back(entry.name);
        }
        return names;
    }();
    return known;
}

} // namespace

bool IsKnownCustomSetting(std::string_view classId, std::string_view name) {
    // Every component that defines variables keeps each one's group in the rule editor so.
    if (Matches("KVB", name.substr(0, 3)) && name.size() > 8 &&
        Matches("Group", name.substr(name.size() - 5)))
        return true;
    const auto described = Known().find(classId);
    if (described == Known().end())
        return true;
    for (std::string_view pattern : described->second)
        if (Matches(pattern, name))
            return true;
    return false;
}

} // namespace vlm::host
