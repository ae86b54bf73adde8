// velmora check [--loop] [--accounts FILE] RULES [NAME...]: fetches the mail of the POP3 and IMAP
// accounts and runs the rule set over each message (CheckAccount.h).
//
// The accounts are those NAME names (each by its Name; one that names no POP3 or IMAP account is an
// error), else every POP3 and IMAP account that is not used in broker mode, read from FILE (the
// accounts file, AccountsFile.h, unless given), which must exist; with no NAME, a file that gives no
// such account is an error that says so. Each check prints one line
// "NAME: F fetched, P processed, R removed" (", N not run" when runs failed), and a failed one an
// error line on stderr and in the log (source "Check"); the other accounts are still checked and the
// status is then 1.
//
// --loop checks each account at once, then whenever its schedule (CheckSchedule.h) makes it due, reading
// the accounts file anew before each round, and after each check prints "NAME: next check at TIME";
// manual accounts are never checked, which it says at the start. SIGTERM or SIGINT lets the message
// under way finish; the account signs off and is saved, and the command ends with status 0 (without
// --loop: 0 unless a check failed).
#pragma once

#include "host/commands/Command.h"

namespace vlm::host {

extern const Command CheckCommand;

} // namespace vlm::host
