// KVBRewriteMailbox: removes the deleted messages from a mailbox through "<mailbox>.tmp" and one
// rename() over the mailbox, under the locks delivery agents take (KVBMailboxDotLock).
//
// The listed part is read again and must be what was listed (its length and CRC-32), else nothing
// is deleted: another program changed it meanwhile. Bytes after the listed part (mail delivered
// since the listing) are copied as they are, and right before the rename the mailbox's size is
// compared with what was copied, so mail appended meanwhile by a program that ignores the locks is
// carried over too. The new file gets the mailbox's mode and owner. A failure leaves the mailbox as
// it was and removes the temporary file. A temporary file found under the locks was left by a
// rewrite that died (every rewrite holds them): it is removed first when it is a plain file of this
// user, and otherwise left alone and the rewrite refused.
#pragma once

#include "connectors/BrokerMessage.h"
#include "connectors/stores/MailboxListing.h"

#include <functional>
#include <string>
#include <vector>

struct KVBMailboxRewriteError {
    int code = 0;        // errno; 0 when the rewrite succeeded
    std::string message; // the report's text, ending ": "
    std::string path;    // the file it names
    // What the rewrite found left behind and removed (a stale dotlock, a temporary file), for the log.
    std::vector<std::string> removed;
};

// beforeTailCheck runs once the copy is written out, right before the last size comparison (tests
// append there).
KVBMailboxRewriteError KVBRewriteMailbox(const std::string& mailbox, const KVBBrokerMessageArray& messages,
                                         const KVBMailboxListing& listing,
                                         const std::function<void()>& beforeTailCheck = {});
