// The POP3 and IMAP kinds' sheets: General, Server, Connection, (IMAP: Folders,) Processing, Scheduler
// and Advanced, the Advanced page made first (the Server page reads it) and added last. On OK the
// kind's mask of Flags (0x27F, 0x6067B) is cleared and set again from the pages, and every value is
// stored; every other bit is kept.
#pragma once

#include "framework/interfaces/AccountInterface.h"

#include <string>
#include <vector>

// Runs the sheet of the POP3 kind (imap false) or the IMAP kind for account. *applied: OK was
// pressed. The first failing store's result, else S_OK. dialupEntries are the system's dial-up
// entries the Connection page offers.
HRESULT KVBRunMailAccountSheet(IKVBUser* account, bool imap, const std::vector<std::string>& dialupEntries,
                               bool& applied);
