// What `velmora accounts` knows of each account kind: the custom-property keys its sheet keeps (with the
// range of the number ones), what each Flags bit means in it, and what a new account of the kind gets
// from the command on top of the account object's own defaults.
#pragma once

#include "framework/interfaces/AccountInterface.h"

#include <span>

namespace vlm::host {

struct AccountKey {
    const char* name;
    bool number;
    LONG min = 0; // a number key's range
    LONG max = 0;
};

struct AccountFlagBit {
    LONG bit;
    const char* meaning;
};

struct AccountKindSettings {
    const CLSID* kind;
    const char* shortName;
    std::span<const AccountKey> keys;     // besides the keys every kind keeps
    std::span<const AccountFlagBit> bits; // besides the bits every kind shares
    LONG newFlags;                        // set in a new account's Flags over the object's 0x20
    LONG newPort;                         // a new account's Port; 0 keeps the object's 110
};

// The keys every kind keeps (LimitFlags, LimitMessages, LimitTime) and the Flags bits every kind shares
// (the detailed log and the schedule).
std::span<const AccountKey> SharedAccountKeys();
std::span<const AccountFlagBit> SharedAccountFlagBits();

// The kinds in kKVBAccountKinds' order.
std::span<const AccountKindSettings> AccountKindSettingsTable();

// The account's kind; null for a class that is no account kind.
const AccountKindSettings* KindSettingsOf(IKVBUser* account);

// The Flags bits the kind knows: the shared ones and its own.
LONG KnownFlagBits(const AccountKindSettings& kind);

// Gives a new account what the host sets up beyond the object's defaults: the kind's Port, and
// "Process Only New Messages" on, as the POP3 object has it from the start.
void ApplyNewAccountDefaults(IKVBUser* account);

} // namespace vlm::host
