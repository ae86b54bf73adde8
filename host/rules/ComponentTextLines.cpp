/*
 * Cuts text into trimmed, numbered lines, one for each call, and tells block headers by their
 * first nine letters.
 */
#include "host/rules/ComponentTextLines.h"

namespace vlm::host {

bool ComponentTextLines::Next(std::string& line) {
    if (start_ >= text_.size())
        return false;
    std::size_t end = text_.find('\n', start_);
    if (end == std::string_view::npos)
        end = text_.size();
    line.clear();
    for (const char c : text_.substr(start_, end - start_))
        if (c != '\r')
            line += c;
    const std::size_t first = line.find_first_not_of(' ');
    line.erase(0, first == std::string::npos ? line.size() : first);
    line.erase(line.find_last_not_of(' ') + 1);
    // Steps over the LF. On a last line without one this lands one past the end, which the >= test
    // above allows for; a final LF brings no extra empty line.
    start_ = end + 1;
    ++number_;
    return true;
}

bool IsComponentHeader(std::string_view line) {
    constexpr std::string_view kWord = "component";
    if (line.size() < kWord.size())
        return false;
    for (std::size_t i = 0; i < kWord.size(); ++i)
        if ((line[i] | 0x20) != kWord[i])
            return false;
    return true;
}

} // namespace vlm::host
