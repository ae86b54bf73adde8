/*
 * Locks the maildrop by opening the account's mailbox file; a nonzero open error is reported and
 * turned into E_FAIL.
 */
#include "connectors/stores/EudoraFilter.h"

#include "connectors/stores/StoreSettings.h"

const KVBMailboxFormat& CKVBEudoraFilter::Format() const {
    return kFormat;
}

HRESULT CKVBEudoraFilter::LockMaildrop() {
    const std::string path = KVBStoreText(Account(), "MailboxFile");
    if (int error = OpenMailbox(path)) {
        ReportFileError(path, "Can't open file for reading: ", error);
        return E_FAIL;
    }
    return S_OK;
}
