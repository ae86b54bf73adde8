// CKVBPOP3Filter: the broker filter of POP3 accounts. It relays the mail client's session to the
// account's POP3 server over a connector of its own: the server judges the login, most commands and
// their answers pass through, and RETR goes through the base's hand-off so the rules see every
// message the client retrieves.
//
// Every answer the server sends to a multi-line request is read in one read ending "\r\n.\r\n" that
// hands each received piece to the filter as bytes: the status line is judged first, so a one-line
// "-ERR" ends the read at once instead of waiting for an end line that never comes. Message text is
// un-stuffed before the rules see it; the base stuffs it again toward the client.
//
// Once a retrieved message has gone to the client whole, the header of the next one is asked for with
// "TOP n 0", which leaves the server's state as it was, when the server takes pipelined commands
// (CAPA, asked once); from then on that TOP goes out with the RETR before it, so its answer comes behind
// the text: once the rules ran over the RETR's own header read ahead (the server takes the TOP while it
// readies the text, and its work does not hold the text back), else in the RETR's send. Its answer is
// read when the client's next command comes: when that is RETR of the same number, the RETR goes out
// behind the TOP and the rules run over the header read ahead while the server readies the text; any
// other command reads and drops it first. The client never sees the read-ahead.
//
// Threads: the session thread and the keep-alive thread both talk to the server; one lock is held
// over every send-and-read, and the keep-alive NOOP is skipped while the session holds it.
#pragma once

#include "connectors/BrokerFilterImpl.h"
#include "connectors/BrokerSendArray.h"
#include "connectors/SocketConnector.h"
#include "connectors/pop3/POP3Unstuffer.h"

#include <mutex>
#include <optional>
#include <string>

inline constexpr CLSID CLSID_KVBPOP3Filter = MakeGuid("2B73CDC6-E617-4C68-AACB-9AF539C166D1");

class CKVBPOP3Filter final : public CKVBBrokerFilterImpl<CKVBPOP3Filter> {
public:
    static constexpr CLSID clsid = CLSID_KVBPOP3Filter;
    // The server command buffer's reservation.
    static constexpr std::size_t kCommandReserve = 131072;
    // A streamed listing leaves in blocks of a little more than this.
    static constexpr std::size_t kListingBlock = 4096;
    // The size hint of the keep-alive NOOP's answer; it does not limit the line.
    static constexpr LONG kNoopReadHint = 1024;
    // A header read ahead that grows beyond this is dropped (its message is then filtered as it is
    // read): the read-ahead holds a header that may never be asked for, so it holds a small one.
    static constexpr std::size_t kMaxHeaderAhead = 65536;

    CKVBPOP3Filter() : CKVBBrokerFilterImpl("POP3 Broker") {}
    void FinalRelease();

    HRESULT Attach(IKVBConnector* pConnector, IKVBUser* pUser, IKVBRuleArray* pRules, BSTR bstrPassCommand,
                   LONG lLoggeriD) override;

    std::string GetLoginReply() override { return "+OK Velmora POP3 Broker locked and ready\r\n"; }
    std::string GetSignOff() override;
    std::string GetFailureText() override { return "POP3 broker failed."; }
    HRESULT ReadMessage(LONG index, std::string& buffer) override;
    HRESULT ReadHeader(LONG index, std::string& buffer) override;
    void OnMessageAnswered(LONG index) override;
    HRESULT KeepSourceAlive() override;

    HRESULT OnNOOP() override { return RelaySingleLine(); }
    HRESULT OnSTAT() override { return RelaySingleLine(); }
    HRESULT OnRSET() override { return RelaySingleLine(); }
    HRESULT OnDELE() override { return RelaySingleLine(); }
    HRESULT OnUIDL() override { return RelayListing(); }
    HRESULT OnLIST() override { return RelayListing(); }
    HRESULT OnTOP() override;
    // TOP is relayed whole (OnTOP): the server cuts the text.
    HRESULT ReadTopText(LONG, std::int64_t, const std::function<bool(std::string_view)>&) override {
        return E_NOTIMPL;
    }
    HRESULT OnRETR() override;
    HRESULT OnQUIT() override;

private:
    // What the sink does with the answer after a positive status line.
    enum class Watch { Relay, Header, Message, HeaderAhead };

    HRESULT LogIn(BSTR bstrPassCommand, const std::string& server, LONG port);
    HRESULT RelaySingleLine();
    HRESULT RelayListing();
    // Sends the client's command line and relays the whole answer, as it arrives, to the client.
    void RelayAnswer();
    // Sends the command and reads its multi-line answer under the status watch; the text of a
    // positive answer goes where watch says. Whether the status line was positive.
    bool WatchedRead(const std::string& command, Watch watch, std::string* target);
    // The read of WatchedRead after its command was sent; under serverMutex_. carried is what the
    // read of the answer before it received of this one.
    bool ReadWatched(Watch watch, std::string* target, std::string_view carried = {});
    // Looks for the end of the answer read ahead in its piece; what follows it is kept in aheadCarry_.
    void NoteAheadEnd(std::string_view piece);
    // Reads the answer to the header asked for ahead; its header (without the empty line after it)
    // when it was asked for message number and came whole, none otherwise.
    std::optional<std::string> TakeHeaderAhead(LONG number);
    // One received piece of the read under way; a failure is kept in sinkError_.
    void OnServerPiece(std::string_view piece);
    void WatchPiece(std::string_view piece);
    void SendToServer(const std::string& line, bool log);
    // SendToServer without reading the answer to a header asked for ahead first.
    void WriteCommand(const std::string& line, bool log);
    std::string ReadServerLine(LONG hint = 0);

    ComPtr<CKVBSocketConnector> server_;
    std::recursive_mutex serverMutex_;
    bool reading_ = false; // a multi-line answer is being read
    std::string command_;
    // What SendToServer hands the server connector; used under serverMutex_.
    CKVBBrokerSendArray commandArray_;
    // The message number whose header was asked for ahead and whose answer is still unread.
    std::optional<LONG> headerAhead_;
    // The number of the message just read, whose successor's header is asked for once it is answered.
    std::optional<LONG> nextAhead_;
    // Whether the server takes pipelined commands, once asked.
    std::optional<bool> pipelining_;
    // The header read ahead outgrew kMaxHeaderAhead.
    bool headerAheadDropped_ = false;
    // The last bytes of the answer read ahead, where its end line may begin.
    std::string aheadSeam_;
    // What the server sent after the answer read ahead within its last piece: the start of the answer to
    // the RETR sent behind it.
    std::string aheadCarry_;
    // What the server sent after the answer to a RETR within its last piece: the start of the answer
    // to the TOP sent with it.
    std::string retrievalCarry_;
    std::string signOff_;

    // The read under way.
    Watch watch_ = Watch::Relay;
    std::string* target_ = nullptr;
    std::string statusLine_;
    bool statusSeen_ = false;
    bool statusPositive_ = false;
    CKVBPOP3Unstuffer unstuffer_;
    // A failure raised while a piece was taken: it is raised after the read, which goes on to its end.
    std::optional<vlm::ComError> sinkError_;
};
