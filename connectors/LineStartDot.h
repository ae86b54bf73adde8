// Where a line that starts with "." begins in POP3 message text, for the stuffing both ways.
#pragma once

#include <cstddef>
#include <string_view>

// The first "\n." in text whose line end is at from or later: the position of its '\n', npos when
// there is none. Looked for at the dots, which most lines lack (base64 has none), not at each line end.
inline std::size_t KVBFindLineStartDot(std::string_view text, std::size_t from) {
    if (from >= text.size())
        return std::string_view::npos;
    for (std::size_t dot = text.find('.', from + 1); dot != std::string_view::npos;
         dot = text.find('.', dot + 1)) {
        if (text[dot - 1] == '\n')
            return dot - 1;
    }
    return std::string_view::npos;
}
