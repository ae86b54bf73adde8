// IKVBPOP3Client: the client side of POP3 over a connector its caller opened (class KVBPOP3Client of
// the connectors library, reached by CLSID_KVBPOP3Client). The account page's connection test and
// the host call it.
//
// Members (DISPIDs in brackets); every command and answer goes to the host's log, the password
// masked as "PASS *****".
// - Connect [1] (connector, user, password, logger id): reads the greeting, logs in with USER and
//   PASS. S_OK when logged in; E_FAIL on a negative answer (the connector is then closed) or a
//   raised connector failure; E_INVALIDARG, before anything is sent, for a CR or LF in the user
//   name or the password.
// - Disconnect [2]: QUIT, and lets go of the connector without closing it (its owner does).
// - LoadMessagesInfo [3]: STAT, then UIDL and LIST into the message table (none when STAT says 0).
// - LoadMessage [4] / LoadHeader [5] (index, message): RETR / TOP n 0; the text after the status
//   line, dot-stuffing undone, becomes the message's Message. An index past the table does nothing.
// - MessageInfo [6] (index, number, UID, size): one entry of the table. Not reachable by IDispatch:
//   its UID out-parameter has no VARIANT form here.
// - QueueSize [7]: the entries in the table.
// - DeleteMessage [8] (index): DELE; the entry stays in the table.
// Indexes are 0-based (the entry at index n is message n + 1); a negative one is E_INVALIDARG.
// A multi-line answer is read past its status line only when that line is positive, so a one-line
// "-ERR" ends the command at once.
#pragma once

#include "framework/interfaces/ConnectorInterface.h"
#include "framework/interfaces/MessageInterface.h"
#include "platform/com/DispatchTable.h"

inline constexpr CLSID CLSID_KVBPOP3Client = MakeGuid("7EC6210C-94EF-4CE7-93E4-3070AFDDC55F");

struct IKVBPOP3Client : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("A616CBD8-D7B2-4039-872C-56B2F25DF91A");
    virtual HRESULT Connect(IKVBConnector* pConnector, BSTR bUsername, BSTR bPassword, LONG lPID) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT LoadMessagesInfo() = 0;
    virtual HRESULT LoadMessage(LONG lNum, IKVBMessage* pMessage) = 0;
    virtual HRESULT LoadHeader(LONG lNum, IKVBMessage* pMessage) = 0;
    virtual HRESULT get_MessageInfo(LONG lNum, LONG* lID, BSTR* bstrUID, LONG* lSize) = 0;
    virtual HRESULT get_QueueSize(LONG* size) = 0;
    virtual HRESULT DeleteMessage(LONG lNum) = 0;

protected:
    ~IKVBPOP3Client() = default;
};

template <> struct vlm::DispatchTable<IKVBPOP3Client> {
    static constexpr DispatchMember members[] = {
        DispMethod<&IKVBPOP3Client::Connect>("Connect", 1),
        DispMethod<&IKVBPOP3Client::Disconnect>("Disconnect", 2),
        DispMethod<&IKVBPOP3Client::LoadMessagesInfo>("LoadMessagesInfo", 3),
        DispMethod<&IKVBPOP3Client::LoadMessage>("LoadMessage", 4),
        DispMethod<&IKVBPOP3Client::LoadHeader>("LoadHeader", 5),
        DispGet<&IKVBPOP3Client::get_QueueSize>("QueueSize", 7),
        DispMethod<&IKVBPOP3Client::DeleteMessage>("DeleteMessage", 8),
    };
};
