// KVBIMAPClient: IKVBIMAPClient (framework/interfaces/IMAPClientInterface.h) over one IMAP engine
// whose traffic is logged under "IMAP Checker".
//
// Decisions beyond the interface's contract:
// - An empty folder (0 EXISTS) gives an empty table without a FETCH: "FETCH 1:0" is refused by
//   servers.
// - User, password and folder go out as IMAP strings (quoted, or a literal when quoting cannot carry
//   them); a CR or LF in them is refused before anything is sent, with the operation's error.
// - A folder name the server lists as a literal is listed with the literal's text.
// - The listing asks for RFC822.SIZE too, so MessageInfo gives each message's size (0 when the
//   server sent none), as the POP3 client does. It asks for kListingRange messages at a time
//   (IMAPClient.cpp), so the lines of a large folder's listing never near the engine's cap.
// - Deletions are kept per selection: Disconnect selects each folder again whose selection is no
//   longer the current one, stores \Deleted on its UIDs in a few UID sets (IMAPUidSets.h), expunges,
//   then logs out. A failure stops there; the lists not handled keep their UIDs. Where the server has
//   UIDPLUS (RFC 4315; read from the capabilities sent with the greeting or the login, else asked for
//   with CAPABILITY before the first expunge) the expunge is UID EXPUNGE of those UID sets, so a
//   message another client marked \Deleted stays; without it, EXPUNGE removes every message of the
//   folder marked \Deleted. A refused UID EXPUNGE is a failure that says so, never followed by an
//   EXPUNGE, which would take those other messages too.
// - PrefetchMessage (IKVBMessagePrefetch) sends the message's UID FETCH ahead (IMAP takes pipelined
//   commands); LoadMessage of that message reads its response. Another load (LoadHeader, LoadMessage
//   of another message) reads it first and keeps its body for that LoadMessage, so the message is
//   never fetched twice; a new selection, listing or connection drops it, and any other command reads
//   it first and drops it.
#pragma once

#include "connectors/MessagePrefetch.h"
#include "connectors/imap/IMAPConnector.h"
#include "framework/interfaces/IMAPClientInterface.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"

#include <optional>
#include <string>
#include <vector>

class CKVBIMAPClient final
    : public vlm::ComClass<CKVBIMAPClient, vlm::DispatchImpl<IKVBIMAPClient>, IKVBMessagePrefetch> {
public:
    static constexpr CLSID clsid = CLSID_KVBIMAPClient;

    HRESULT FinalConstruct();

    HRESULT Connect(IKVBConnector* pConnector, BSTR bUsername, BSTR bPassword, LONG lPID) override;
    HRESULT Disconnect() override;
    HRESULT LoadMessagesInfo() override;
    HRESULT LoadMessage(LONG lNum, IKVBMessage* pMessage) override;
    HRESULT LoadHeader(LONG lNum, IKVBMessage* pMessage) override;
    HRESULT get_MessageInfo(LONG lNum, LONG* lID, BSTR* bstrUID, LONG* lSize, LONG* lFlags) override;
    HRESULT get_QueueSize(LONG* size) override;
    HRESULT DeleteMessage(LONG lNum) override;
    HRESULT LoadFoldersInfo(BSTR* bstrDelemiter, BSTR* bstrFolders) override;
    HRESULT SelectFolder(BSTR bstrFolder) override;
    HRESULT get_FolderInfo(LONG* pExist, LONG* pRecent) override;

    HRESULT PrefetchMessage(LONG lNum) override;

    // A raised failure reaches a script as DISP_E_EXCEPTION with its description. MessageInfo,
    // LoadFoldersInfo and FolderInfo, whose out-arguments the table cannot describe, are answered
    // here (OutArguments.h).
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override;

private:
    // A listed message, kept small: its UID text is made when asked for (IMAPMessageId).
    struct MessageEntry {
        DWORD uid = 0;
        LONG flags = 0;
        LONG size = 0;
        bool hasUid = false; // false when the server sent no UID: its text is empty
    };
    struct DeleteList {
        std::string folder;
        std::string selectionTag;
        std::vector<DWORD> uids;
    };

    HRESULT InvokeOutMember(DISPID id, WORD flags, DISPPARAMS* params);
    void Select(const std::string& folder);
    const MessageEntry& EntryAt(LONG lNum, const char* error) const;
    // Fetches section of the message at lNum into pMessage; E_FAIL when no BODY came.
    HRESULT LoadBody(LONG lNum, IKVBMessage* pMessage, const char* section, const char* numberError,
                     const char* fetchError);
    // The BODY data of the FETCH response under tag (null for NIL); none when no BODY came.
    std::optional<ComPtr<IKVBDataObject>> TakeBody(const std::string& tag);
    // Reads the response of the UID FETCH sent ahead, if not read yet, and keeps its body.
    void KeepAhead();
    // Forgets the message sent ahead (its response, if unread, is read by the next command).
    void DropAhead();

    // Whether the capabilities listed under tag (a CAPABILITY line or a "[CAPABILITY ...]" code) name
    // UIDPLUS; unchanged when none are listed there.
    void NoteCapabilities(const std::string& tag);

    IMAPConnector engine_;
    std::optional<bool> uidPlus_; // unknown until the server lists its capabilities
    std::vector<MessageEntry> messages_;
    // The folder and UIDVALIDITY the table was listed under.
    std::string listedFolder_;
    DWORD listedValidity_ = 0;
    std::vector<DeleteList> deleteLists_;
    // The message whose UID FETCH went ahead, under that command's tag while its response is unread,
    // and its body once another load read the response.
    LONG prefetchIndex_ = -1;
    std::string prefetchTag_;
    std::optional<ComPtr<IKVBDataObject>> keptBody_;
};
