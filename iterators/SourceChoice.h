// The source list on the pages of the iterators and modifiers (parsers/SourceList.h): the list filled,
// the name field set up for the source chosen, and the name stored with it.
#pragma once

#include "parsers/SourceList.h"

#include <string>

class CKVBVariableEditImpl;
class QComboBox;
class QWidget;

inline constexpr LONG kKVBHeaderFieldSource = 6;
inline constexpr LONG kKVBCustomVariableSource = 7;

// Appends the list's items to list.
void KVBFillSourceList(QComboBox& list);

// Sets the name field up for the source chosen in list: enabled for "Header Field" and "Custom
// Variable", with the rule's variables in its menu (edit, inserted as bare names) only for the latter.
// A missing list counts as no choice; a missing field is skipped.
void KVBFollowSourceChoice(const QComboBox* list, QWidget* field, CKVBVariableEditImpl& edit);

// The SourceName a page stores with source: a "Custom Variable" name goes into the rule's script bare,
// so it is reduced to a script identifier (KVBVariableIdentifier); any other stays as typed.
std::string KVBStoredSourceName(LONG source, const std::string& name);
