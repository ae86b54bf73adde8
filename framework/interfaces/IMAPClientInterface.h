// IKVBIMAPClient: the IMAP client of the connectors library (class KVBIMAPClient, reached by
// CLSID_KVBIMAPClient) for the account pages and the host: log in over a connector the caller has
// opened, list the folders, select one, read its UIDs and flags, load a message or its header, and
// delete messages when signing off.
//
// Failures are raised, not returned, as the socket connector's are: vlm::ComError with E_FAIL and a
// description "IMAPConnector::<operation> -> <reason>" (a LOGIN, SELECT or EXPUNGE the server refused
// adds ": the server answered <its line>"; a refused UID EXPUNGE reads "The server refused UID
// EXPUNGE"); a command the server did not complete with OK has closed the connector first. Through IDispatch
// the same failure answers DISP_E_EXCEPTION. LoadMessage and LoadHeader return E_FAIL (not raised) when the
// response held no BODY.
//
// Calling order: Connect; LoadFoldersInfo when wanted; SelectFolder; LoadMessagesInfo; any number of
// MessageInfo, LoadMessage, LoadHeader, DeleteMessage on that table; Disconnect, which carries out
// the deletions folder by folder and logs out. The caller closes the connector.
//
// Members (DISPIDs in brackets): Connect [1], Disconnect [2], LoadMessagesInfo [3], LoadMessage [4],
// LoadHeader [5], MessageInfo [6], QueueSize [7], DeleteMessage [8], LoadFoldersInfo [9],
// SelectFolder [10], FolderInfo [11]. MessageInfo, LoadFoldersInfo and FolderInfo have more than one
// out-argument and are reached through the interface only.
#pragma once

#include "framework/interfaces/ConnectorInterface.h"
#include "framework/interfaces/MessageInterface.h"
#include "platform/com/DispatchTable.h"

inline constexpr CLSID CLSID_KVBIMAPClient = MakeGuid("92D9476C-4F31-4891-9CF1-DD8A6C498E49");

struct IKVBIMAPClient : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("04DBF9E8-1E3A-42F6-A750-5E2724446F55");
    // Reads the greeting and logs in; lPID is the log id of every traffic line.
    virtual HRESULT Connect(IKVBConnector* pConnector, BSTR bUsername, BSTR bPassword, LONG lPID) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT LoadMessagesInfo() = 0;
    // The message at 0-based lNum becomes pMessage's Message, as the server sent it.
    virtual HRESULT LoadMessage(LONG lNum, IKVBMessage* pMessage) = 0;
    // As LoadMessage with the header and its closing empty line.
    virtual HRESULT LoadHeader(LONG lNum, IKVBMessage* pMessage) = 0;
    // Each out-argument is written only when it is not null. The UID text is
    // "VLM109:<folder CRC>:<UIDVALIDITY>:<UID>", or "VLM109:<folder CRC>:<UID>" when the server sent no
    // UIDVALIDITY.
    // lFlags: \Seen 0x1, \Answered 0x2, \Flagged 0x4, \Deleted 0x8, \Draft 0x10, \Recent 0x20.
    virtual HRESULT get_MessageInfo(LONG lNum, LONG* lID, BSTR* bstrUID, LONG* lSize, LONG* lFlags) = 0;
    virtual HRESULT get_QueueSize(LONG* size) = 0;
    // Remembers the message for deletion at Disconnect; nothing is sent.
    virtual HRESULT DeleteMessage(LONG lNum) = 0;
    // Two parallel texts, one "\r\n"-ended line per folder: its delimiter ("NIL" when it has none) and
    // its name as the server sends it (modified UTF-7). Nothing is written when there is no folder.
    virtual HRESULT LoadFoldersInfo(BSTR* bstrDelemiter, BSTR* bstrFolders) = 0;
    virtual HRESULT SelectFolder(BSTR bstrFolder) = 0;
    // Writes nothing.
    virtual HRESULT get_FolderInfo(LONG* pExist, LONG* pRecent) = 0;

protected:
    ~IKVBIMAPClient() = default;
};

template <> struct vlm::DispatchTable<IKVBIMAPClient> {
    static constexpr DispatchMember members[] = {
        DispMethod<&IKVBIMAPClient::Connect>("Connect", 1),
        DispMethod<&IKVBIMAPClient::Disconnect>("Disconnect", 2),
        DispMethod<&IKVBIMAPClient::LoadMessagesInfo>("LoadMessagesInfo", 3),
        DispMethod<&IKVBIMAPClient::LoadMessage>("LoadMessage", 4),
        DispMethod<&IKVBIMAPClient::LoadHeader>("LoadHeader", 5),
        DispGet<&IKVBIMAPClient::get_QueueSize>("QueueSize", 7),
        DispMethod<&IKVBIMAPClient::DeleteMessage>("DeleteMessage", 8),
        DispMethod<&IKVBIMAPClient::SelectFolder>("SelectFolder", 10),
    };
};
