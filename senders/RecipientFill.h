// Recipient settings (To, CC, BCC) filled from script variables so that a value taken from a message
// cannot add recipients where the rule wrote a name. A value filled into the display-name part of an
// address (before the "<" of the address's angle brackets in the setting's own text) is written as one
// quoted display name (RFC 5322 quoted-string, its "\" and '"' escaped; an empty value writes nothing),
// so a "," or ";" in it never splits the list; a value inside a quoted name the setting writes has its
// "\" and '"' escaped. A value with no "<" of the setting's after it in its address stands for whole
// addresses and is filled as it is, as is one inside the angle brackets: a rule may keep a list of
// addresses in a variable, and its separators split it.
#pragma once

#include "framework/variables/Placeholders.h"

#include <cstddef>
#include <string>
#include <string_view>

// Fills setting into out (emptied first). False, with out cut at limit bytes, when the result would be
// longer.
bool KVBFillRecipientSetting(std::string_view setting, const KVBVariableTree& variables, std::string& out,
                             std::size_t limit);
