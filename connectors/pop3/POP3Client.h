// KVBPOP3Client: the client side of POP3 (RFC 1939) over a connector its caller opened; its contract
// is IKVBPOP3Client's (framework/interfaces/POP3ClientInterface.h). Every command and answer goes to
// the host's logger under the source "POP3 Checker"; without a logger it works alike, silently.
//
// The log holds a multi-line answer (UIDL, LIST, CAPA) as one line of its status and first 20 lines,
// and one that counts the lines and bytes left out.
//
// Answers: a positive one begins "+OK" in any letter case. A multi-line answer is read as its status
// line first and, only when that is positive, on to its end line, so a "-ERR" never waits for the
// read's time-out. A negative answer closes the connector (the client keeps its reference until
// Disconnect); a raised connector failure is logged and answers E_FAIL. Disconnect answers E_FAIL for
// a negative answer to QUIT, since the server then kept the messages marked with DELE.
//
// Pipelining (IKVBMessagePrefetch): the first PrefetchMessage of a connection asks CAPA, and only a
// server that lists PIPELINING (RFC 2449) gets a RETR before the previous answer is taken. One
// RETR at most is ahead, and its answer is read before any other command is sent, so every read
// ends at its answer's end. Its lines are logged when its answer is taken or dropped, so the log
// reads as that of a RETR sent then. Once the server offers pipelining, DeleteMessage answers as
// soon as its DELE is sent, a RETR sent ahead may follow that DELE, and the next call that reads
// reads the DELE's answer first: a refused DELE fails that call and closes the connector, and
// Disconnect then ends the session without QUIT, so that the server removes nothing.
//
// One thread at a time: the object is made for an apartment and holds no locks.
#pragma once

#include "connectors/MessagePrefetch.h"
#include "connectors/pop3/POP3ClientListing.h"
#include "framework/host/HostInterfaces.h"
#include "framework/interfaces/POP3ClientInterface.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CKVBPOP3Client final
    : public vlm::ComClass<CKVBPOP3Client, vlm::DispatchImpl<IKVBPOP3Client>, IKVBMessagePrefetch> {
public:
    static constexpr CLSID clsid = CLSID_KVBPOP3Client;

    // The most messages a maildrop may report: the table holds one entry per message, so a STAT
    // answer that claims more is refused rather than allowed to exhaust memory. Far above any
    // mailbox a POP3 server hands out.
    static constexpr LONG kMaxMessages = 1'000'000;
    // The most a multi-line answer may take before its end line: the connector's own bound on one
    // read of a whole message.
    static constexpr std::size_t kMaxAnswerBytes = 256u * 1024 * 1024;

    HRESULT FinalConstruct();

    HRESULT Connect(IKVBConnector* pConnector, BSTR bUsername, BSTR bPassword, LONG lPID) override;
    HRESULT Disconnect() override;
    HRESULT LoadMessagesInfo() override;
    HRESULT LoadMessage(LONG lNum, IKVBMessage* pMessage) override;
    HRESULT LoadHeader(LONG lNum, IKVBMessage* pMessage) override;
    HRESULT get_MessageInfo(LONG lNum, LONG* lID, BSTR* bstrUID, LONG* lSize) override;
    HRESULT get_QueueSize(LONG* size) override;
    HRESULT DeleteMessage(LONG lNum) override;

    HRESULT PrefetchMessage(LONG lNum) override;

    // MessageInfo, whose out-arguments the table cannot describe, is answered here (OutArguments.h).
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override;

private:
    // A RETR sent ahead and, once read, its answer.
    struct Prefetched {
        LONG index = 0;
        std::string command;
        bool answered = false;
        std::string status;
        std::string lines;
        bool positive = false;
    };
    enum class Pipelining { Unknown, Offered, Refused };

    HRESULT LogIn(BSTR user, BSTR password);
    HRESULT ListMessages();
    HRESULT Retrieve(LONG index, IKVBMessage* message, bool headerOnly);
    HRESULT Delete(LONG index);
    HRESULT Prefetch(LONG index);
    // Whether the server takes pipelined commands: CAPA, asked once per connection.
    HRESULT AskPipelining(bool& offered);
    // Reads the answer of the RETR sent ahead, if not read yet, and keeps it.
    HRESULT AnswerPrefetch();
    // Reads and logs the answer of a RETR sent ahead that no LoadMessage takes.
    HRESULT DropPrefetch();
    // Reads the answer of the DELE sent last, if not read yet; E_FAIL when it is negative, which
    // closes.
    HRESULT AnswerDele();
    // Logs the RETR sent ahead, as Send would have.
    void LogPrefetchCommand();

    // Sends text; the line logged is ">>> " and shown, of type failure when the send failed.
    HRESULT Send(std::string_view text, std::string_view shown);
    // One answer line, without its "\r\n"; logged as "<<< " and the line when log is set, of type
    // failure when the read failed.
    HRESULT ReadLine(LONG sizeHint, std::string& line, bool log = true);
    // After a positive status line: the lines up to the end line, which is left off, each with its
    // line end and dot-stuffing undone; empty when the end line came at once.
    HRESULT ReadRest(LONG sizeHint, std::string& lines);
    // The request's multi-line answer: its status line and, when that is positive, its lines.
    HRESULT ReadMultiLine(LONG sizeHint, std::string& status, std::string& lines, bool& positive);
    // A listing (UIDL or LIST) sent and its lines read into listing; the answer and its end line are
    // logged. E_FAIL after a negative answer, which closes.
    HRESULT AskListing(std::string_view command, LONG sizeHint, std::string& listing);
    // Closes the connector after a negative answer; E_FAIL, with the answer in the error object.
    HRESULT Refuse(std::string_view answer);
    // A multi-line answer as "<<< ", its status line and its first lines, and the count of the rest.
    void LogAnswer(LONG type, std::string_view status, std::string_view lines) const;
    void Log(LONG type, std::string_view text) const;

    ComPtr<IKVBLogger> logger_;
    ComPtr<IKVBConnector> connector_;
    LONG loggerId_ = 0;
    std::vector<KVBPOP3ClientEntry> entries_;
    Pipelining pipelining_ = Pipelining::Unknown;
    std::optional<Prefetched> prefetched_;
    bool deleAnswered_ = true; // false while the last DELE's answer is unread
};
