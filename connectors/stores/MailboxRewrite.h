// KVBRewriteMailbox: removes the deleted messages from a mailbox through "<mailbox>.tmp" and one
// rename() over the mailbox, under the locks delivery agents take (KVBMailboxDotLock).
//
// The listed part is read again and must be what was listed (its length and CRC-32), else nothing
// is deleted: another program changed it meanwhile. Bytes after the listed part (mail delivered
// since the listing) are copied as they are. The new file gets the mailbox's mode and owner. A
// failure leaves the mailbox as it was and removes the temporary file, unless the temporary file
// was already there: a left-over file is never touched.
#pragma once

#include "connectors/BrokerMessage.h"
#include "connectors/stores/MailboxListing.h"

#include <string>

struct KVBMailboxRewriteError {
    int code = 0;        // errno; 0 when the rewrite succeeded
    std::string message; // the report's text, ending ": "
    std::string path;    // the file it names
};

KVBMailboxRewriteError KVBRewriteMailbox(const std::string& mailbox, const KVBBrokerMessageArray& messages,
                                         const KVBMailboxListing& listing);
