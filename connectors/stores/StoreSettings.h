// How the local stores read their account: the Flags word and text settings, afresh at every use.
#pragma once

#include "framework/interfaces/AccountInterface.h"

#include <optional>
#include <string>

// The account's Flags; 0 without an account.
LONG KVBStoreFlags(IKVBUser* account);
// The number setting name; a missing one is created as 0, and a value that is no number reads as 0.
LONG KVBStoreNumber(IKVBUser* account, const char* name);
// The text setting name; a missing one is created empty, as every setting page does.
std::string KVBStoreText(IKVBUser* account, const char* name);
// The text setting name when the account holds it as text; a missing one stays missing.
std::optional<std::string> KVBStoreTextIfPresent(IKVBUser* account, const char* name);
