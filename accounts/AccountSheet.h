// KVBConfigureAccount: an account kind's property sheet, captioned with the kind's caption, with Help
// and without Apply: the POP3 and IMAP kinds' (MailAccountSheet.h), the local stores' and Eudora's
// and Outlook Express's (LocalStoreSheets.h) and the MAPI kinds' (MAPISheets.h). The pages start from
// the account; after OK the Flags bits the kind's sheet owns are cleared and set again from its pages
// and their values stored. Every other bit is kept.
#pragma once

#include "framework/interfaces/AccountInterface.h"

// *flags (when given) is 1 after OK with the values stored, else 0. S_OK, also for a kind that
// has no sheet (nothing shown); the first failing store's result (E_OUTOFMEMORY), the values
// stored before it kept.
HRESULT KVBConfigureAccount(IKVBUser* account, REFCLSID kind, LONG* flags);
