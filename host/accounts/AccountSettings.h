// What `velmora accounts` reads and writes of one account: PROPERTY=VALUE settings and the listing's
// columns.
#pragma once

#include "framework/interfaces/AccountInterface.h"

#include <span>
#include <string>
#include <string_view>

namespace vlm::host {

// Applies one PROPERTY=VALUE to account. PROPERTY is an IKVBUser property (any case): the texts Name,
// Account, Server and Dialup (its entries separated by commas), or a number (decimal, or hexadecimal
// after 0x) for Port, LastChecked, ProcessedCount, Flags, Timeout, Retry, ShedTime1, ShedTime2 and
// ShedTime3, each within its range (Flags: the bits the kind knows). Any other PROPERTY is a key of the
// account's kind (AccountKindSettings.h), stored under the kind's spelling and within its range, or a
// custom-property key the account holds already, which keeps its type; IMAPFolder must be UTF-8 or
// modified UTF-7. Password, ProfilePassword, UIDs, CustomProperties and LastScheduled cannot be set this
// way: a password on the command line would show in the process list. Answers "" or the line that
// refuses the setting.
std::string ApplySetting(IKVBUser* account, std::string_view setting);

// ApplySetting for each setting in turn, then what they imply: an IMAP account given an IMAPFolder that
// is not empty, and no CheckFolder, gets CheckFolder=1, since only then is that folder read (the
// account object's own default stays 0). The first refusal is the answer, "" when there is none.
std::string ApplySettings(IKVBUser* account, std::span<const std::string> settings);

// Stores the MAPI profile password in the custom property "ProfilePassword", sealed (empty stays empty).
std::string ApplyProfilePassword(IKVBUser* account, std::string_view password);

// The listing's columns: the kind's short name ("pop3"), where the mail comes from ("joe@host:110",
// a file or folder, a profile; for IMAP the folder read, "/INBOX" while IMAPFolder is not used) and when the
// account is checked ("every 5 minutes", "every 30 seconds", "every 2 hours", "daily at 06:30", "manually").
std::string KindName(IKVBUser* account);
std::string SourceOf(IKVBUser* account);
std::string ScheduleOf(IKVBUser* account);

// The folder an IMAP account reads as it names it: IMAPFolder while CheckFolder is on, "" for INBOX (also
// while IMAPFolder is empty).
std::string ImapFolderSetting(IKVBUser* account);

// `velmora help accounts`' text: the properties and their ranges, and each kind's keys and Flags bits.
std::string AccountSettingsHelp();

} // namespace vlm::host
