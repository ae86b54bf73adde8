// How a configuration sheet moves the variable groups of a component's own variables ("KVB" + name +
// "Group" custom properties, VariableSupport.h) after OK, from the names the component had to the
// names the page gives it.
//
// Each variable the page shows is one KVBVariableRow: the name it is stored under now, the text the
// user left in its field (a group chosen on the page is recorded under that text) and the name it was
// loaded as (empty for a row the user added). Its group becomes, in this order: the group recorded on
// the page for its text or its name; for a renamed variable, the group its old name had; otherwise
// whatever its name has already. Every old name that no row keeps loses its group, so a variable
// removed from the page leaves none behind.
#pragma once

#include "framework/layers/ComponentInterface.h"

#include <functional>
#include <string>
#include <vector>

struct KVBVariableRow {
    std::string name;
    std::string text;
    std::string original;
};

// The group recorded on the page for a variable text, or null.
using KVBRecordedGroup = std::function<const std::string*(const std::string& text)>;

// oldNames are the names the component had (the result variables and the iteration variable together,
// so that a name moving from one field to the other keeps its group); a row with an empty name stands
// for no variable.
void KVBMoveVariableGroups(IKVBComponent* descriptor, const std::vector<std::string>& oldNames,
                           const std::vector<KVBVariableRow>& rows, const KVBRecordedGroup& recorded);

// For a page that lists variable names without following renames: the group recorded on the page for
// each of newNames is stored for it, and every one of oldNames no longer among newNames loses its group.
void KVBUpdateVariableGroups(IKVBComponent* descriptor, const std::vector<std::string>& oldNames,
                             const std::vector<std::string>& newNames, const KVBRecordedGroup& recorded);
