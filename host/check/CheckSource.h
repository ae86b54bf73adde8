// The mail source of a POP3 or IMAP account as `velmora check` reads it: a socket connector opened
// to the account's Server and Port (its Timeout), and the connectors library's client of the kind
// (KVBPOP3Client, KVBIMAPClient) made by class id through the host's registrator chain, logging its
// dialogue under the host's logger id.
//
// Every failure is raised as vlm::ComError, with what failed in front ("POP3 login failed", "IMAP
// FETCH failed"): the clients' raised ones, and their returned failure codes turned into one, so a
// failure never passes for success. Where the socket connector failed, its words (logged by the
// client) give way to the system's reason: "timed out", "connection closed", "connection reset". A
// connection that cannot be opened is raised as "connection to HOST:PORT failed: " and the system's
// reason ("connection refused", "host not found"), the connector's own words logged. An account without a
// password (a sealed one that does not open reads as none) is refused before anything is sent.
//
// Prefetch asks the server now for the message a later Load takes, where the client offers it
// (connectors/MessagePrefetch.h): the server readies it meanwhile. It raises nothing: a failure shows
// at that Load, in Load's words.
//
// Removals take effect only when the session signs off (POP3 DELE with QUIT's "+OK", IMAP with the
// EXPUNGE's OK); ConfirmedRemovals lists the ones the server confirmed, and a dropped session adds
// none. The sign-off has one time limit for all its answers, however they trickle in (ReplyDeadline.h):
// the account's Timeout, longer by CheckLimits::signOffMillisecondsPerRemoval for each removal it
// carries out; when its answers are not all in by then, SignOff raises with the words "removal not
// confirmed".
//
// IMAP: the folder is the custom property IMAPFolder while CheckFolder is set and it is not empty,
// else INBOX (AccountSettings.h's ImapFolderSetting), sent as the server names it (modified UTF-7,
// ImapFolderName.h); with CheckSubFolders, the folders below it (by the server's delimiter) follow it. A
// refused SELECT names the folder. Which messages a check wants: POP3 and IMAP alike skip the ones in the
// history when only new ones are processed (POP3: Flags 0x200 clear; IMAP: set); IMAP also skips \Seen ones
// under "only unread" (0x400), unflagged ones under "only flagged" (0x20000) and unanswered ones under "only
// answered" (0x40000).
#pragma once

#include "framework/interfaces/AccountInterface.h"
#include "framework/interfaces/MessageInterface.h"
#include "framework/registration/Registrator.h"
#include "host/check/PendingRemovals.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm::host {

struct CheckEntry {
    LONG index = 0;     // in the open folder's table
    std::u16string uid; // unique across the account's folders
    LONG imapFlags = 0; // IKVBIMAPClient::get_MessageInfo's bits; 0 for POP3
    LONG size = 0;      // bytes
};

enum class CheckKind { POP3, IMAP };

struct CheckLimits {
    // The largest message a check loads: the clients' bound on one answer (POP3) and one literal
    // (IMAP). A message listed larger is left on the server unread.
    LONG messageBytes = 256 * 1024 * 1024;
    // A server commits the deletions as it answers the sign-off, which for thousands of them takes
    // far longer than any other answer; this bounds that wait per removal, on top of the Timeout.
    LONG signOffMillisecondsPerRemoval = 10;
};

class CheckSource {
public:
    virtual ~CheckSource() = default;

    // Opens the connection and logs in.
    virtual void Connect() = 0;
    // The folders to read, in order; POP3 has one without a name.
    virtual std::vector<std::u16string> Folders() = 0;
    // Makes folder the one read and lists its messages.
    virtual std::vector<CheckEntry> Open(const std::u16string& folder) = 0;
    // Whether the account's settings take the message, the history aside.
    virtual bool Wanted(const CheckEntry& entry) const = 0;
    // Whether only messages that are not in the history are taken.
    virtual bool NewOnly() const = 0;
    virtual void Load(const CheckEntry& entry, IKVBMessage* message) = 0;
    // The message's identity (PendingRemovals.h) from its header, fetched alone (POP3 TOP, IMAP
    // BODY.PEEK[HEADER]). None when a POP3 server refused TOP (optional in RFC 1939), which closed the
    // connection: from the next session on, the message is read whole (RETR) for it.
    virtual std::optional<MessageIdentity> Identity(const CheckEntry& entry) = 0;
    // The message a later Load takes, asked for now where the server allows it.
    virtual void Prefetch(const CheckEntry& entry) = 0;
    // Asks for the message's removal, which the session's sign-off carries out.
    virtual void Remove(const CheckEntry& entry) = 0;
    // Signs off (carrying out the removals) and closes the connection.
    virtual void SignOff() = 0;
    // Closes the connection without a word to the server: after a failure. No removal takes effect.
    virtual void Drop() = 0;
    // The UIDs whose removal the server confirmed in all the sessions so far.
    virtual const std::vector<std::u16string>& ConfirmedRemovals() const = 0;
};

// What names the mailbox a check of the account reads: its kind, server, port, user and, for IMAP,
// the folder setting ("" for INBOX) and whether the folders below it are read.
std::vector<std::string> MailboxOf(CheckKind kind, IKVBUser* account);
// What differs between two mailboxes given as MailboxOf's fields after the account's name: each field
// that changed, as "Port was 110, now 995", "; " between them.
std::string MailboxChange(const std::vector<std::string>& was, const std::vector<std::string>& now);

// The folder the check's line names for an IMAP account as the user reads it (modified UTF-7 decoded),
// with "and N subfolders" under CheckSubFolders once the server listed them (subfolders < 0: not yet);
// "" for POP3.
std::string FolderShown(CheckKind kind, IKVBUser* account, int subfolders);

// The message's identity as its header gives it.
MessageIdentity IdentityOf(IKVBMessage* message);

// Where a source logs what the user's line leaves out: a failed connection's words as the socket
// connector gave them.
using CheckLog = std::function<void(LONG type, const std::string& line)>;

std::unique_ptr<CheckSource> MakeCheckSource(CheckKind kind, IKVBRegistrator* registrator, IKVBUser* account,
                                             LONG loggerId, const CheckLimits& limits, CheckLog log);

} // namespace vlm::host
