// Where a registry variable keeps its value: the string value "CurrentValue" of the key
// HKEY_LOCAL_MACHINE\Software\Orvane\Velmora\Variables\<key name>, one key per variable name.
//
// A name is outside text for the registry: a "\" in it would address another key (a subkey of
// another variable's key, or the Variables key itself for a name of "\"), a control byte makes the
// path invalid, and the empty name would land on the Variables key. So the key name is the name's
// ANSI bytes with each "\", "%" and control byte (0x00-0x1F, 0x7F) written as "%" and two upper-case
// hex digits, and the empty name is the lone "%", which no other name gives. The mapping is
// reversible, and a name without those bytes (every script identifier) is its own key name.
// Registry key names compare without regard to letter case, so names that differ only in case
// share one key.
#pragma once

#include <string>
#include <string_view>

// The key name of the variable named name (ANSI bytes).
std::string KVBRegistryVariableKeyName(std::string_view name);

// The key's path under HKEY_LOCAL_MACHINE: the product key, "\Variables\" and the key name.
std::string KVBRegistryVariableKeyPath(std::string_view name);
