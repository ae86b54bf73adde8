/*
 * Picks the property sheet that belongs to an account's kind, runs it on the account and turns its
 * applied result into the caller's flag word.
 */
#include "accounts/AccountSheet.h"

#include "accounts/AccountKinds.h"
#include "accounts/DialupEntries.h"
#include "accounts/LocalStoreSheets.h"
#include "accounts/MAPISheets.h"
#include "accounts/MailAccountSheet.h"

namespace {
HRESULT RunKindSheet(IKVBUser* account, REFCLSID kind, bool& applied) {
    // One sheet serves both mail kinds; the second argument tells it which. The dial-up entries
    // are listed afresh at each call.
    if (kind == CLSID_KVBUser || kind == CLSID_KVBIMAPAccount)
        return KVBRunMailAccountSheet(account, kind == CLSID_KVBIMAPAccount, KVBSystemDialupEntries(),
                                      applied);
    if (kind == CLSID_KVBUnixAccount)
        return KVBRunUnixSheet(account, applied);
    if (kind == CLSID_KVBRFC822Account)
        return KVBRunRFC822Sheet(account, applied);
    if (kind == CLSID_KVBEudoraAccount)
        return KVBRunEudoraSheet(account, applied);
    if (kind == CLSID_KVBOE56Account)
        return KVBRunOutlookExpressSheet(account, applied);
    if (kind == CLSID_KVBMAPIAccount)
        return KVBRunMAPISheet(account, applied);
    if (kind == CLSID_KVBSimpleMAPI)
        return KVBRunSimpleMAPISheet(account, applied);
    // An unknown kind leaves applied false, so the caller gets S_OK with flags 0.
    return S_OK;
}
} // namespace

HRESULT KVBConfigureAccount(IKVBUser* account, REFCLSID kind, LONG* flags) {
    bool applied = false;
    const HRESULT hr = account ? RunKindSheet(account, kind, applied) : S_OK;
    // Written on failure too, and for a null account, where no sheet runs.
    if (flags)
        *flags = applied ? 1 : 0;
    return hr;
}
