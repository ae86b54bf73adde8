// The source list of the parser, iterator and modifier pages: its items in list order and the Source
// number each stands for (sources 8 and 9, and any above 13, have no item), the name field set up
// for the source chosen, and the name stored with it.
#pragma once

#include "platform/com/Types.h"

#include <iterator>
#include <string>

class CKVBVariableEditImpl;
class QComboBox;
class QWidget;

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

// Appends the list's items to list.
void KVBFillSourceList(QComboBox& list);

// Sets the name field up for source (-1 for no choice): enabled for "Header Field" and "Custom
// Variable", with the rule's variables in its menu (edit, inserted as bare names) only for the latter.
// A missing field is skipped.
void KVBFollowSourceChoice(LONG source, QWidget* field, CKVBVariableEditImpl& edit);

// The SourceName a page stores with source: a "Custom Variable" name goes into the rule's script bare,
// so it is reduced to a script identifier (KVBVariableIdentifier); any other stays as typed.
std::string KVBStoredSourceName(LONG source, const std::string& name);
