// CKVBEudoraFilter (KVBEudoraFilter): serves one Eudora mailbox file (the account's "MailboxFile") to
// a mail client, read only: DELE marks a message for the session and nothing is ever written. Its
// separator lines need a sender word, and lines are counted in chunks of at most 1023 bytes.
#pragma once

#include "connectors/BrokerFilterImpl.h"
#include "connectors/stores/MailboxFilterBase.h"

inline constexpr CLSID CLSID_KVBEudoraFilter = MakeGuid("020592B4-24D4-410D-A490-CE8808A9277A");

class CKVBEudoraFilter final : public CKVBBrokerFilterImpl<CKVBEudoraFilter, CKVBMailboxFilterBase> {
public:
    static constexpr CLSID clsid = CLSID_KVBEudoraFilter;
    // The line buffer's size of the mail program's files.
    static constexpr std::size_t kChunkLimit = 1024;
    // A separator line needs its sender word; the identifiers start "VLM107:".
    static constexpr KVBMailboxFormat kFormat{kChunkLimit, true, "VLM107:"};

    CKVBEudoraFilter() : CKVBBrokerFilterImpl("Eudora Broker") {}

    std::string GetLoginReply() override { return "+OK Velmora Eudora Broker locked and ready\r\n"; }
    std::string GetSignOff() override { return "+OK Velmora Eudora Broker signing off\r\n"; }
    std::string GetFailureText() override { return "Eudora broker execution failed."; }
    HRESULT LockMaildrop() override;

protected:
    const KVBMailboxFormat& Format() const override;
    // The file is only read, and its folder may be one the session cannot write a lock file in.
    bool LocksWhileListing() const override { return false; }
};
