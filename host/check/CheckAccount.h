// One check of one POP3 or IMAP account (CheckSource.h): log in, list, and for each message the
// account wants (new ones only when so set; CheckHistory.h) load it into a new message whose Account
// is the account's Name, run the rules over it as `velmora run` does (the filters through
// BrokerRules.h, then the executer item of the rules that matched), and remove it from the server
// when the account's Flags have "Remove Messages From Server" (0x2); then sign off.
//
// Removal: a removal counts only once the server confirmed it at the sign-off (CheckSource.h). Until
// then the message is in the account's pending removals (PendingRemovals.h), and a later check with
// removal on removes it without processing it, once the message listed under its UID is shown to be
// the same (its header fetched alone: PendingRemovals.h's SameMessage), with a log line naming it; one
// that is not is taken as new. A message in the history that is not pending (processed while the
// account kept its mail, or kept as below) is never removed. With removal off the pending list is
// dropped. A UID that a folder lists twice names no message for sure: the first is taken, each later
// one skipped with a line ("UIDL … listed twice", "UID … listed twice") and counted as skipped.
//
// A message whose run failed (the item's Execute failed or could not be called on the script thread,
// as opposed to a rule whose result reads as failure) is neither removed nor recorded, so the next
// check takes it again. A message whose run counted a component failure (vlm::ComponentFailureCount,
// read around its run) is recorded, so its rules do not run twice, but never removed: the log says
// how many of its components failed, and the result counts it.
//
// A message listed larger than CheckLimits::messageBytes is not loaded, and one whose load fails is
// let go; each gets one log line, stays on the server and out of the history, so the next check tries
// it again. A load failure closes the connection (the clients close it on any failed answer, which
// also leaves a response that cannot be framed behind), so the check logs in again and lists the
// folder again; the removals that session asked for are asked again.
//
// As messages run, and at the end, the accounts file gets the account's history (UIDs), its pending
// removals, LastChecked (only once the check logged in: a refused login or an unreachable server leaves
// it as it was) and ProcessedCount (the count added to what the file holds, so that other writers'
// changes stay), under the file's lock (AccountsFile.h): once the messages not saved yet
// reach a share of the history and a second passed since the last save, or once some seconds passed
// (CheckAccount.cpp names them) or once the journal holds half of what it may; in between, each message
// is journaled as its run ends (CheckJournal.h), so a check killed at any point runs again the rules of
// at most the message under way. A message that cannot be journaled ends the check after it. The UIDs
// the server no longer lists are dropped when the check saw the whole source.
//
// One check of an account at a time: Run first takes the account's lock (the journal, CheckJournal.h)
// and, when another process holds it, does nothing but set CheckResult::busy. Under the lock the
// account is read again from the accounts file, so a check that ended meanwhile is not done again.
// A journal left for another mailbox (the account given another Server or Port after a check was
// killed) is not read: one log line says why and which removals it had asked are dropped. A save that
// finds the account gone or reading another mailbox keeps nothing and ends the check after the message
// under way; the error says so.
//
// At least once: a check killed while a message's rules run has not journaled that message, so the
// next check runs its rules again (a row or a mail it wrote may be repeated).
//
// The reconnect limits (CheckSchedule.h) sign off and log in again after so many messages or so long
// a session; the messages already taken are not taken twice.
//
// Overlap: while the rules run over a message, a thread of the check's own (BackgroundJob.h) loads the
// next one it takes, then asks for the removals due since the connection was last used and for the
// message after (CheckSource::Prefetch); the check waits for that thread before it uses the connection
// again, so the connection has one user at a time. A message's removal is asked for only
// once its rules ended: with the next load, or before the folder is left or the session signed off.
// The rules run over one message at a time, so an account that waits for the processing queue
// (LimitFlags 0x8) always finds it empty. When the load under way fails, the message whose rules ran
// meanwhile is still recorded as they left it, its removal left pending for the next session.
//
// stop is asked before each message: once it answers true, the check signs off after the message
// under way and saves. A failure (the server down, a refused login, a connection lost outside a
// message's load) ends the check with the connection dropped and what was done saved; its words are
// the result's error.
#pragma once

#include "framework/interfaces/AccountInterface.h"
#include "host/broker/BrokerRules.h"
#include "host/check/CheckSource.h"
#include "host/script/HostRuntime.h"

#include <functional>
#include <optional>
#include <string>

namespace vlm::host {

struct CheckResult {
    int fetched = 0;   // messages loaded from the server
    int processed = 0; // of them, those the rules ran over
    int removed = 0;   // confirmed by the server
    int failedRuns = 0;
    int withFailedComponents = 0; // processed messages whose run counted a component failure
    int keptForFailures = 0;      // of them, those removal would have taken
    int skipped = 0;              // over the size limit or failed to load
    bool stopped = false;
    bool busy = false;  // another process was checking the account: nothing was done
    std::string folder; // what the account's line names as read (FolderShown); "" for POP3
    std::string error;  // "" unless the check failed
};

class AccountCheck {
public:
    using Log = std::function<void(LONG type, const std::string& line)>;

    AccountCheck(HostRuntime& runtime, BrokerRules& rules, std::string accountsPath,
                 std::function<bool()> stop, Log log, CheckLimits limits = {})
        : runtime_(runtime), rules_(rules), accountsPath_(std::move(accountsPath)), stop_(std::move(stop)),
          log_(std::move(log)), limits_(limits) {}

    CheckResult Run(IKVBUser* account, CheckKind kind);

private:
    HostRuntime& runtime_;
    BrokerRules& rules_;
    const std::string accountsPath_;
    const std::function<bool()> stop_;
    const Log log_;
    const CheckLimits limits_;
};

// Stores in the accounts file at path, in the one account named name: its UIDs, its PendingRemovals
// (PendingRemovals.h's text; the property is left out while it is empty), LastChecked unless null, and
// its ProcessedCount raised by added. Nothing is stored while the account reads another mailbox than
// the one the check read (mailbox: MailboxOf's fields), as after `accounts set` gave it another Server
// or Port meanwhile: the history is that mailbox's; mailboxChanged, when given, says so. An error line,
// "" on success.
std::string SaveCheckState(const std::string& path, const std::u16string& name,
                           const std::vector<std::string>& mailbox, const std::vector<std::u16string>& uids,
                           const std::string& pending, std::optional<LONG> lastChecked, LONG added,
                           bool* mailboxChanged = nullptr);

} // namespace vlm::host
