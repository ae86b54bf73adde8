#include "connectors/stores/UnixMailboxFilter.h"

#include "connectors/stores/MailboxRewrite.h"

const KVBMailboxFormat& CKVBUnixFilter::Format() const {
    static constexpr KVBMailboxFormat format{kPieceLimit, false, "VLM105:"};
    return format;
}

std::string CKVBUnixFilter::GetSignOff() {
    if (deletionsFailed_)
        return "-ERR some deleted messages not removed\r\n";
    return "+OK Velmora Unix Mailbox Broker signing off\r\n";
}

HRESULT CKVBUnixFilter::LockMaildrop() {
    deletionsFailed_ = false;
    const std::string path = TextSetting("File");
    if (int error = OpenMailbox(path)) {
        ReportFileError(path, "Can't open file for reading: ", error);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CKVBUnixFilter::CommitDeletions() {
    if (!DeletionsPending() || !MailboxOpen())
        return S_OK;
    KVBMailboxRewriteError error = KVBRewriteMailbox(MailboxPath(), Messages(), Listing());
    if (error.code != 0) {
        ReportFileError(error.path, error.message, error.code);
        deletionsFailed_ = true;
    }
    return S_OK;
}
