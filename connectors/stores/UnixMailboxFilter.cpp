/*
 * Runs a session over one mailbox file. LockMaildrop opens the mailbox and then takes the lock
 * file, CommitDeletions rewrites the mailbox, and UnlockMaildrop gives the lock back before the
 * base class finishes. A failed rewrite travels in deletionsFailed_ to GetSignOff, so the sign-off
 * has to be asked for after the commit.
 */
#include "connectors/stores/UnixMailboxFilter.h"

#include "accounts/AccountFlags.h"
#include "connectors/stores/MailboxRewrite.h"
#include "connectors/stores/StoreSettings.h"
#include "framework/interfaces/LogTypes.h"

#include <filesystem>

const KVBMailboxFormat& CKVBUnixFilter::Format() const {
    static constexpr KVBMailboxFormat format{kChunkLimit, false, "VLM105:"};
    return format;
}

std::string CKVBUnixFilter::GetSignOff() {
    if (deletionsFailed_)
        return "-ERR some deleted messages not removed\r\n";
    return "+OK Velmora Unix Mailbox Broker signing off\r\n";
}

HRESULT CKVBUnixFilter::LockMaildrop() {
    deletionsFailed_ = false;
    const std::string path = KVBStoreText(Account(), "File");
    // The mailbox first: a session refused for a bad "File" leaves no lock file behind.
    if (int error = OpenMailbox(path)) {
        ReportFileError(path, "Can't open file for reading: ", error);
        return E_FAIL;
    }
    std::error_code ignored;
    // A bare "mbox" has an empty parent path; made absolute first, it gives the folder the lock
    // file belongs in.
    const std::string folder = std::filesystem::absolute(path, ignored).parent_path().string();
    const HRESULT hr = lock_.Take(
        CKVBStoreLock::PathFor(Account(), kKVBUnixCustomLock, folder), KVBStoreText(Account(), "LockFiles"),
        "Can't create lock file: ", [this](LONG type, std::string_view text) { Log(type, text); });
    // A session that gets no lock must not keep the mailbox open.
    if (FAILED(hr))
        CloseMailbox();
    return hr;
}

HRESULT CKVBUnixFilter::UnlockMaildrop() {
    lock_.Release();
    return CKVBMailboxFilterBase::UnlockMaildrop();
}

HRESULT CKVBUnixFilter::CommitDeletions() {
    if (!DeletionsPending() || !MailboxOpen())
        return S_OK;
    KVBMailboxRewriteError error = KVBRewriteMailbox(MailboxPath(), Messages(), Listing());
    for (const std::string& path : error.removed)
        Log(kKVBLogPlain, "Removed " + path + ", left by a session that ended without it");
    if (error.code != 0) {
        ReportFileError(error.path, error.message, error.code);
        deletionsFailed_ = true;
    }
    // S_OK even when the rewrite failed: the client learns of it from the sign-off.
    return S_OK;
}
