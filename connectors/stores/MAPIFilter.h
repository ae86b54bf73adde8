// CKVBMAPIFilter (KVBMAPIFilter): serves one folder of an Extended MAPI message store to a mail client.
// Each message is converted to RFC 822 text when the client asks for it; LIST and STAT report the
// store's PR_MESSAGE_SIZE, and UIDL the hex text of the message's entry identifier, which stays the same
// across sessions as long as the store keeps it. DELE marks a message for the session only: nothing is
// ever removed from the store at QUIT.
//
// It is the one store that acts on message verbs from the rules (DoVerb): moving, copying, deleting or
// re-flagging the message it opened last, in the store, at once (MAPIVerbs.h).
//
// Every MAPI failure is a CKVBSimpleError (MAPISource.h, MAPIConversion.h) caught in the hook that
// raised it: the source is unlocked, the error's text logged as a failure and the hook fails.
#pragma once

#include "connectors/BrokerFilterImpl.h"
#include "connectors/stores/MAPISource.h"
#include "platform/com/Guid.h"

#include <string>

inline constexpr CLSID CLSID_KVBMAPIFilter = MakeGuid("6D12B6CE-75E9-4E52-B6F2-48AF586DD3C6");

class CKVBMAPIFilter final : public CKVBBrokerFilterImpl<CKVBMAPIFilter> {
public:
    static constexpr CLSID clsid = CLSID_KVBMAPIFilter;

    CKVBMAPIFilter() : CKVBBrokerFilterImpl("MAPI Broker") {}
    ~CKVBMAPIFilter() override;

    std::string GetLoginReply() override { return "+OK Velmora MAPI Broker locked and ready\r\n"; }
    std::string GetSignOff() override { return "+OK Velmora MAPI Broker signing off\r\n"; }
    std::string GetFailureText() override { return "MAPI Broker execution failed."; }

    HRESULT LockMaildrop() override;
    // Releases the folder, the store and the session; the loader stays until the filter goes.
    HRESULT UnlockMaildrop() override;
    HRESULT LoadMessageList() override;
    HRESULT ReadMessage(LONG index, std::string& buffer) override;
    HRESULT ReadHeader(LONG index, std::string& buffer) override;
    // Composes the header alone for a TOP of no body lines.
    HRESULT ReadTopText(LONG index, std::int64_t bodyLines,
                        const std::function<bool(std::string_view)>& take) override;
    HRESULT OnMessageVerb(LONG verb, IKVBMessage* message, VARIANT param1, VARIANT param2,
                          LONG* retval) override;

    // The hex entry identifier of the message opened last; verbs act on it.
    const std::string& CurrentMessage() const { return source_.currentMessage; }

private:
    // The whole converted text of list entry index, unstuffed, ending with a line end.
    std::string ComposeMessage(LONG index);
    // The header of list entry index with its empty line.
    std::string ComposeHeader(LONG index);
    // Raises the failed open of a message while the source is unlocked.
    void RequireFolder() const;

    CKVBMAPISource source_;
};
