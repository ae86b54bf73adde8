// Which account a mail client's USER names, and whether the broker serves it.
//
// USER names an account by its Name; when no account has that Name, by its Account (the login at its
// mail source). Exactly one account must answer, else none does. The broker serves an account whose
// LimitFlags (custom property) has "Use in Broker Mode" set, of a kind that has a broker filter and,
// on the kinds whose sheet has a Broker page, with that page's "Enable Login From Mail Clients" bit in
// Flags as well.
#pragma once

#include "framework/holders/UserArray.h"

#include <string>
#include <string_view>

namespace vlm::host {

// One account kind as the broker sees it: the filter class that serves its mail and the Flags bit
// that lets mail clients log in (0 for the kinds without a Broker page).
struct BrokerKind {
    const CLSID* account;
    CLSID filter;
    LONG loginBit;
    const char* name; // "unix", as `velmora accounts` calls the kind
    // Whether the filter logs in to the account's server with the client's password, which that server
    // judges, rather than comparing it with the account's Password.
    bool relaysLogin = false;
};

// The account USER names, null when none or more than one does.
ComPtr<IKVBUser> FindBrokerAccount(IKVBUserArray* accounts, std::string_view user);

// The kind of account, null for a class that is not an account kind.
const BrokerKind* BrokerKindOf(IKVBUser* account);

// The account's custom property LimitFlags as a number, 0 when it is missing or not one.
LONG AccountLimitFlags(IKVBUser* account);

// Whether the PASS line gives the account's Password, as the filters of the kinds that do not relay
// the login compare them: an account without a Password matches no line.
bool BrokerPasswordMatches(IKVBUser* account, std::string_view passLine);

// Why the broker does not serve the account ("" when it does).
std::string BrokerRefusal(IKVBUser* account, const BrokerKind* kind);

// Keeps in the accounts file at path what a session changed of the served account's counters: the
// messages its filter selected since the count stood at countBefore are added to the stored
// ProcessedCount, and LastChecked is taken over, so sessions of the same account at once each add
// their own. An error line, "" on success or when nothing changed.
std::string SaveBrokerCounts(const std::string& path, IKVBUser* served, LONG countBefore);

} // namespace vlm::host
