// KVBSimpleMAPIFilter: the broker filter of the Simple MAPI inbox account. It loads the Simple MAPI
// library of the mail client the account names ("ClientName", looked up ignoring case among the
// sub-keys of HKLM "Software\Clients\Mail" that hold a "DLLPath"), logs on with the account's
// "ProfileName" and its sealed "ProfilePassword", and serves the inbox: each message as a small RFC 822
// header (Date, From, To, Subject) and the note text, with the files as multipart/mixed parts when the
// account's Flags has 0x800. Every size is 1024. QUIT deletes the deleted messages only with Flags
// 0x2, and answers "-ERR some deleted messages not removed" when one stays.
//
// Lock failures are logged as the texts below, with the data and the code, and refuse the login:
//   "OpenLocks::Can't find MAPI library"         ClientName   E_FAIL
//   "OpenLocks::Can't load library"              the path     GetLastError()
//   "OpenLocks::Can't find Simple MAPI functions" the path    E_FAIL
//   "MAPILogon::..." (one text per result)        ClientName   the result
#pragma once

#include "connectors/BrokerFilterImpl.h"
#include "platform/com/Guid.h"
#include "platform/mapi/SimpleMapi.h"

#include <memory>
#include <string>
#include <vector>

inline constexpr CLSID CLSID_KVBSimpleMAPIFilter = MakeGuid("E56905C8-D276-41D2-8968-F3B3AFBE8BF5");

// The account's Flags bits the filter reads.
inline constexpr LONG kSimpleMAPIRemoveMessages = 0x2;
inline constexpr LONG kSimpleMAPIUnreadOnly = 0x400;
inline constexpr LONG kSimpleMAPIIncludeAttachments = 0x800;

// The text of a failed MAPILogon result.
const char* KVBSimpleMAPILogonErrorText(ULONG result);

class CKVBSimpleMAPIFilter final : public CKVBBrokerFilterImpl<CKVBSimpleMAPIFilter> {
public:
    static constexpr CLSID clsid = CLSID_KVBSimpleMAPIFilter;
    // The size every message is reported with: Simple MAPI tells no size, and reading every message
    // to find one would make STAT and LIST read all bodies.
    static constexpr LONG kNominalSize = 1024;
    // The client sub-key names and "DLLPath" values longer than these are passed over.
    static constexpr DWORD kClientNameChars = 260;
    static constexpr DWORD kLibraryPathBytes = 261;
    static constexpr DWORD kExpandedPathMax = 520;

    CKVBSimpleMAPIFilter() : CKVBBrokerFilterImpl("Simple MAPI Broker") {}
    ~CKVBSimpleMAPIFilter() override;

    // The "DLLPath" of the mail client named name (ignoring case), or empty.
    static std::string ClientLibraryPath(const std::string& name);

    std::string GetLoginReply() override { return "+OK Velmora Simple MAPI Broker locked and ready\r\n"; }
    std::string GetSignOff() override { return "+OK Velmora Simple MAPI Broker signing off\r\n"; }
    std::string GetFailureText() override { return "Simple MAPI Broker execution failed."; }

    HRESULT LockMaildrop() override;
    HRESULT UnlockMaildrop() override;
    HRESULT LoadMessageList() override;
    HRESULT ReadMessage(LONG index, std::string& buffer) override;
    // A message that cannot be read gives no header.
    HRESULT ReadHeader(LONG index, std::string& buffer) override;
    HRESULT ReadTopText(LONG index, std::int64_t bodyLines,
                        const std::function<bool(std::string_view)>& take) override;
    // With Flags 0x2: MAPIDeleteMail of each deleted message; E_FAIL when one of them stays.
    HRESULT CommitDeletions() override;
    HRESULT OnQUIT() override;

private:
    void LoadLibrary(const std::string& clientName);
    // The account's sealed "ProfilePassword" opened; one that does not open is logged (never its text)
    // and the logon goes on without a password, so the library answers with its own logon error.
    std::string OpenedProfilePassword(const std::string& sealed, const std::string& clientName);
    // A message MAPIReadMail gave, freed with the library's MAPIFreeBuffer.
    struct MessageFree {
        LPMAPIFREEBUFFER freeBuffer;
        void operator()(lpMapiMessage message) const { freeBuffer(message); }
    };
    using ReadMail = std::unique_ptr<MapiMessage, MessageFree>;

    // MAPIReadMail of the record's message; raises message with the identifier on failure.
    ReadMail Read(const KVBBrokerMessageRecord& record, ULONG flags, const char* message);
    // The message text, with its files as parts when the account asks for them.
    std::string ComposeMessage(const MapiMessage& message);

    HMODULE library_ = nullptr;
    LPMAPILOGON logon_ = nullptr;
    LPMAPILOGOFF logoff_ = nullptr;
    LPMAPIFINDNEXT findNext_ = nullptr;
    LPMAPIREADMAIL readMail_ = nullptr;
    LPMAPIFREEBUFFER freeBuffer_ = nullptr;
    LPMAPIDELETEMAIL deleteMail_ = nullptr;
    LHANDLE session_ = 0;
    LONG flags_ = 0;
    std::vector<std::string> messageIds_;
};
