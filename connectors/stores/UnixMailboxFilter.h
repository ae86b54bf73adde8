// CKVBUnixFilter (KVBUnixFilter): serves one Unix mailbox file (the account's "File") to a mail client.
//
// The session holds the store's lock file (CKVBStoreLock, beside the mailbox) and the mailbox open; the
// listing and the rewrite at QUIT take the locks delivery agents take, so mail delivered during the session
// is kept. The rewrite goes through "<File>.tmp" and one rename() over the mailbox (KVBRewriteMailbox); when
// it fails, or the listed part changed meanwhile, nothing is deleted and QUIT answers "-ERR some deleted
// messages not removed".
#pragma once

#include "connectors/BrokerFilterImpl.h"
#include "connectors/stores/MailboxFilterBase.h"
#include "connectors/stores/StoreLock.h"
#include "framework/text/MailboxSeparator.h"

inline constexpr CLSID CLSID_KVBUnixFilter = MakeGuid("F3A65451-0E73-4AF2-B48C-B3EBACCEE237");

class CKVBUnixFilter final : public CKVBBrokerFilterImpl<CKVBUnixFilter, CKVBMailboxFilterBase> {
public:
    static constexpr CLSID clsid = CLSID_KVBUnixFilter;
    static constexpr std::size_t kChunkLimit = kKVBUnixMailboxChunkLimit;

    CKVBUnixFilter() : CKVBBrokerFilterImpl("Unix Mailbox Broker") {}

    std::string GetLoginReply() override { return "+OK Velmora Unix Mailbox Broker locked and ready\r\n"; }
    std::string GetSignOff() override;
    std::string GetFailureText() override { return "Unix Mailbox Files Broker execution failed."; }
    HRESULT LockMaildrop() override;
    HRESULT UnlockMaildrop() override;
    HRESULT CommitDeletions() override;

protected:
    const KVBMailboxFormat& Format() const override;
    bool LocksWhileListing() const override { return true; }

private:
    CKVBStoreLock lock_;
    bool deletionsFailed_ = false;
};
