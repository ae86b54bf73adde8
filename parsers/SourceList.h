// The source list of the parser, iterator and modifier pages: its items in list order and the Source
// number each stands for. Sources 8 and 9, and any above 13, have no item.
#pragma once

#include "platform/com/Types.h"

#include <iterator>

inline constexpr const char* kKVBSourceListItems[] = {
    "Subject",         "Body",           "Text Body",    "HTML Body",   "Sender Email", "Sender Name",
    "Recipient Email", "Recipient Name", "Header Field", "All Headers", "Full Message", "Custom Variable"};
inline constexpr LONG kKVBSourceListSources[] = {0, 1, 10, 11, 2, 3, 4, 5, 6, 13, 12, 7};
static_assert(std::size(kKVBSourceListItems) == std::size(kKVBSourceListSources));

// The list index of source, -1 for none.
constexpr int KVBSourceListIndex(LONG source) {
    for (int i = 0; i < static_cast<int>(std::size(kKVBSourceListSources)); ++i)
        if (kKVBSourceListSources[i] == source)
            return i;
    return -1;
}

// The source at list index, -1 outside the list.
constexpr LONG KVBSourceAtListIndex(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kKVBSourceListSources))
               ? kKVBSourceListSources[index]
               : -1;
}
