// KVBConfigureAccount: an account kind's property sheet over the shared pages it has (Broker where
// the kind has one, Processing, Scheduler), captioned with the kind's caption, with Help and without
// Apply. The pages start from the account; after OK the Flags bits those pages own are cleared and
// set again from them and their values stored. Every other bit is kept, the bits of the kind's own
// settings among them. The POP3 and IMAP kinds show their full sheets (MailAccountSheet.h).
#pragma once

#include "framework/interfaces/AccountInterface.h"

// *flags (when given) is 1 after OK with the values stored, else 0. S_OK, also for a kind that
// has no sheet (nothing shown); the first failing text store's result (E_OUTOFMEMORY), the values
// stored before it kept.
HRESULT KVBConfigureAccount(IKVBUser* account, REFCLSID kind, LONG* flags);
