// The source list the parser, iterator and modifier pages share: its items in list order and the
// mapping between a list position and the Source number it stands for. Sources 8 and 9, and numbers
// outside 0-13, have no item.
#pragma once

#include "platform/com/Types.h"

#include <array>

inline constexpr std::array<const char*, 12> KVBPageSourceNames = {
    "Subject",         "Body",           "Text Body",    "HTML Body",   "Sender Email", "Sender Name",
    "Recipient Email", "Recipient Name", "Header Field", "All Headers", "Full Message", "Custom Variable"};
inline constexpr std::array<LONG, 12> KVBPageSourceValues = {0, 1, 10, 11, 2, 3, 4, 5, 6, 13, 12, 7};

// The positions of "Header Field" (Source 6) and "Custom Variable" (Source 7).
inline constexpr int KVBPageSourceHeaderField = 8;
inline constexpr int KVBPageSourceCustomVariable = 11;

// The list position of source, -1 when it has no item.
constexpr int KVBPageSourceIndex(LONG source) {
    for (std::size_t i = 0; i < KVBPageSourceValues.size(); ++i)
        if (KVBPageSourceValues[i] == source)
            return static_cast<int>(i);
    return -1;
}

// The Source of a list position; fallback for a position outside the list (no selection).
constexpr LONG KVBPageSourceValue(int index, LONG fallback) {
    return index >= 0 && index < static_cast<int>(KVBPageSourceValues.size())
               ? KVBPageSourceValues[static_cast<std::size_t>(index)]
               : fallback;
}
