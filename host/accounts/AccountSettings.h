// What `velmora accounts` reads and writes of one account: PROPERTY=VALUE settings and the listing's
// columns.
#pragma once

#include "framework/interfaces/AccountInterface.h"

#include <string>
#include <string_view>

namespace vlm::host {

// Applies one PROPERTY=VALUE to account. PROPERTY is an IKVBUser property (any case): the texts Name,
// Account, Server and Dialup (its entries separated by commas), or a number (decimal, or hexadecimal
// after 0x) for Port, LastChecked, ProcessedCount, Flags, Timeout, Retry, ShedTime1, ShedTime2 and
// ShedTime3. Any other PROPERTY is a custom-property key: a key the account holds keeps its type,
// a new one is a number when the kinds keep it as one (IsConnected, CheckFolder, Limit..., ...) and
// text otherwise. Password, ProfilePassword, UIDs, CustomProperties and LastScheduled cannot be set this
// way: a password on the command line would show in the process list. Answers "" or an error line.
std::string ApplySetting(IKVBUser* account, std::string_view setting);

// Stores the MAPI profile password in the custom property "ProfilePassword", sealed (empty stays empty).
std::string ApplyProfilePassword(IKVBUser* account, std::string_view password);

// The listing's columns: the kind's short name ("pop3"), where the mail comes from ("joe@host:110",
// a file or folder, a profile) and when the account is checked ("every 5 minutes", "every 30
// seconds", "every 2 hours", "daily at 06:30", "manually").
std::string KindName(IKVBUser* account);
std::string SourceOf(IKVBUser* account);
std::string ScheduleOf(IKVBUser* account);

} // namespace vlm::host
