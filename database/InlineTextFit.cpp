/*
 * Computes how many units fit before the terminator, then steps back if the cut would part a
 * character.
 */
#include "database/InlineTextFit.h"

#include <algorithm>

std::size_t KVBInlineTextFit(std::string_view ansi, DBLENGTH maxLength) {
    std::size_t kept = maxLength > 1 ? std::min<std::size_t>(maxLength - 1, ansi.size()) : 0;
    // With maxLength 3, the three bytes of "aé" first give 2; ansi[2] is a continuation byte, so 1
    // is kept.
    while (kept > 0 && kept < ansi.size() && (static_cast<unsigned char>(ansi[kept]) & 0xC0) == 0x80)
        --kept;
    return kept;
}

std::size_t KVBInlineTextFit(std::u16string_view wide, DBLENGTH maxLength) {
    std::size_t kept = maxLength / 2 > 0 ? std::min<std::size_t>(maxLength / 2 - 1, wide.size()) : 0;
    if (kept > 0 && kept < wide.size() && wide[kept] >= 0xDC00 && wide[kept] <= 0xDFFF &&
        wide[kept - 1] >= 0xD800 && wide[kept - 1] <= 0xDBFF)
        --kept;
    return kept;
}
