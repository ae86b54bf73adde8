#include "vortane/UUEncodedBlocks.h"

#include "vortane/FieldSyntax.h"

#include <algorithm>

namespace vlm {

namespace {

constexpr std::string_view kBegin = "\nbegin";
constexpr std::string_view kEnd = "\nend";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// From "\nbegin": a blank, three digits and a blank, with room for them.
bool HasModeField(std::string_view text, std::size_t begin) {
    if (text.size() - begin < 11)
        return false;
    const std::string_view field = text.substr(begin + kBegin.size(), 5);
    return field[0] == ' ' && IsDigit(field[1]) && IsDigit(field[2]) && IsDigit(field[3]) && field[4] == ' ';
}

std::size_t SkipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && IsBlankByte(text[at]))
        ++at;
    return at;
}

} // namespace

std::vector<UUEncodedBlock> FindUUEncodedBlocks(std::string_view text) {
    std::vector<UUEncodedBlock> blocks;
    // Once a search for "\nend" failed, every later one would fail too: searches only move forward.
    bool noEnd = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t begin = text.find(kBegin, at);
        if (begin == std::string_view::npos || !HasModeField(text, begin))
            break;
        at = SkipBlanks(text, begin + kBegin.size() + 4);
        const std::size_t nameStart = at;
        while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\r' &&
               text[at] != '\n')
            ++at;
        const std::string_view name = text.substr(nameStart, at - nameStart);
        if (name.empty())
            continue;
        // What follows a blank in the name is no encoded data: the lines start on the next line.
        at = std::min(text.find('\n', at), text.size());
        at = SkipBlanks(text, at);
        const std::size_t end = noEnd ? std::string_view::npos : text.find(kEnd, at);
        if (end == std::string_view::npos) {
            noEnd = true;
            --at; // the LF that ended the name's line may start the next "begin"
            continue;
        }
        blocks.push_back({name, at, end - at});
        at = end;
    }
    return blocks;
}

} // namespace vlm
