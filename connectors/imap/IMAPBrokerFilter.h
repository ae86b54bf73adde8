// KVBIMAPFilter: the broker filter of IMAP accounts. A mail client logged in to the broker receives
// the messages of one IMAP folder (the account's "IMAPFolder"; "CheckFolder" set, "CheckSubFolders"
// clear), each passing the host's rules on its way. The filter logs in to the IMAP server with the
// account's user name and the password of the client's PASS line (the server judges it), lists the
// folder by UID and size, fetches by UID with BODY.PEEK, and at QUIT stores \Deleted on each
// deleted message, one UID at a time, expunges once, and logs out.
//
// Decisions beyond the broker base:
// - An empty folder (0 EXISTS) is served as an empty maildrop, without a FETCH: servers refuse
//   "FETCH 1:0".
// - TOP with a line count of 0 fetches the header alone; any other count streams the whole message
//   and the base cuts it.
// - Message text is streamed to the base unstuffed; the base stuffs it and writes the end line.
// - A failure in the middle of a message fetch closes the server connection: the rest of that
//   response would otherwise be read as the answer to the next command.
// - "IMAPFolder" is sent as it is when it reads as modified UTF-7, else encoded from the Unicode it
//   was typed in; a name with bytes that are no UTF-8 is refused with a log line that says so.
// - Every session's server responses count against one budget of the process,
//   kKVBIMAPBrokerResponseBudget; a response that would pass it fails as one over its own limits.
// - Every failure to log in or list the folder answers "-ERR unable to lock maildrop".
// - LIST gives each message's RFC822.SIZE: the listing asks for UID and size alone, so the server opens
//   no message at login. RETR reads the text whole before it serves any of it, and its status line gives
//   the octets served: a message without an empty line gets the header end "\r\n\r\n" after it, one
//   whose last line has no LF the line end "\r\n" (IMAPBrokerConnector), and those are more than listed.
#pragma once

#include "connectors/BrokerFilterImpl.h"
#include "connectors/imap/IMAPBrokerConnector.h"

#include <cstddef>

// What the IMAP broker sessions of one process may hold in server responses at once (IMAPResponseBudget):
// two responses of the largest size, however many sessions one flooding server answers.
inline constexpr std::size_t kKVBIMAPBrokerResponseBudget =
    2 * (IMAPConnector::kMaxLiteralBytes + IMAPConnector::kMaxLineBytes);

inline constexpr CLSID CLSID_KVBIMAPFilter = MakeGuid("E18873D9-765C-42D4-99B5-2B005720C50E");

class CKVBIMAPFilter final : public CKVBBrokerFilterImpl<CKVBIMAPFilter> {
public:
    static constexpr CLSID clsid = CLSID_KVBIMAPFilter;

    CKVBIMAPFilter();

    // Connects and logs in to the IMAP server itself; there is no password of the account to compare.
    HRESULT Attach(IKVBConnector* pConnector, IKVBUser* pUser, IKVBRuleArray* pRules, BSTR bstrPassCommand,
                   LONG lLoggeriD) override;

    std::string GetLoginReply() override;
    std::string GetSignOff() override;
    std::string GetFailureText() override;
    HRESULT LoadMessageList() override;
    HRESULT ReadMessage(LONG index, std::string& buffer) override;
    HRESULT ReadHeader(LONG index, std::string& buffer) override;
    HRESULT CommitDeletions() override;
    HRESULT OnNOOP() override;
    HRESULT OnQUIT() override;
    HRESULT ReadTopText(LONG index, std::int64_t bodyLines,
                        const std::function<bool(std::string_view)>& take) override;

private:
    HRESULT LogIn(IKVBUser* pUser, BSTR bstrPassCommand);
    // Tells the client it cannot go on and logs why: the description and the connection line.
    HRESULT RefuseClient(std::string_view description, HRESULT error, std::string_view connection);
    // The header of the message with that UID as the server sent it, closing empty line included.
    std::string FetchHeader(DWORD uid);
    // Fetches the whole text of the message with that UID, its bytes streamed to sink. A failure closes
    // the server connection and is reported.
    HRESULT StreamText(DWORD uid, IMAPBrokerConnector::Sink sink);
    // Reports a raised failure as the base does and hands back its result.
    HRESULT Report(const vlm::ComError& error);

    IMAPBrokerConnector engine_;
    ComPtr<IKVBConnector> server_;
};
