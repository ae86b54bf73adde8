// KVBSocketConnector: a blocking TCP connection read in pieces that end with a terminator, written
// from text or from a byte array, watched by IKVBConnectorEvents sinks. Its contract and its raised
// failures are IKVBConnector's (framework/interfaces/ConnectorInterface.h).
//
// Reading
// - A read waits in the receive itself for at most the idle time-out (the socket's receive time-out,
//   without limit when Timeout is 0), so a piece is handed on as soon as it arrives. The time-out
//   measures silence: every piece received starts the idle period again.
// - Bytes received after the terminator stay in a read-ahead buffer for the next ReadString, which
//   looks there before it waits. Sinks see each piece once, when it is received.
// - A caller with a core to spare can have a read whose first receive would wait poll the socket
//   first, while answers keep coming within a short while (ReceiveSpin.h); time-outs and failures
//   are the same.
// - Each byte is searched for the terminator once, where it was received, and copied only into the
//   text a read returns or into the read-ahead.
// - NUL bytes become blanks (texts travel as NUL-terminated ANSI text); every other byte, ESC, SO
//   and SI of ISO-2022 mail included, passes unchanged.
// - Bounded: a read whose terminator is one line end ("\r\n", "\n") fails once more than
//   kMaxLineBytes came without it; any other read fails beyond kMaxReadBytes. A failed read drops
//   what it received (the sinks have seen it) and leaves the socket open.
//
// One thread at a time: the object holds no locks, like the apartment it is made for; the broker's
// sessions take turns with their keep-alive threads.
#pragma once

#include "connectors/ReceiveSpin.h"
#include "connectors/SpinBeforeWaiting.h"
#include "framework/interfaces/ConnectorInterface.h"
#include "platform/atl/ComClass.h"
#include "platform/atl/ConnectionPoints.h"
#include "platform/com/Bstr.h"
#include "platform/com/DispatchImpl.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class CKVBSocketConnector final
    : public vlm::ComClass<CKVBSocketConnector, vlm::DispatchImpl<IKVBConnector>,
                           vlm::ConnectionPointContainerImpl<IKVBConnectorEvents>, IKVBSpinBeforeWaiting> {
public:
    static constexpr CLSID clsid = CLSID_KVBSocketConnector;

    // The longest line a line read takes: RFC 2683 asks IMAP servers to accept 8000 octets, and
    // POP3 and SMTP lines are far shorter (512); a peer that sends more without a line end is not
    // speaking the protocol.
    static constexpr std::size_t kMaxLineBytes = 8000;
    // The most any other read takes (a whole message up to "\r\n.\r\n"): above what mail servers
    // deliver as one message, and the memory a read may hold.
    static constexpr std::size_t kMaxReadBytes = 256u * 1024 * 1024;
    // What one receive takes, and the largest slice one send hands to the system.
    static constexpr std::size_t kPieceBytes = 4095;
    static constexpr std::size_t kSendSliceBytes = 64 * 1024;
    // What one receive of ReadThrough takes: a whole message answer then arrives in a few receives
    // instead of one per 4 KB.
    static constexpr std::size_t kBulkPieceBytes = 64 * 1024;

    // Each received piece as bytes, NULs already blanked.
    using PieceReader = std::function<void(std::string_view piece)>;
    // ReadString for the library's own readers, without its result and without the code-page
    // conversions: reads up to and with terminator, handing each piece to reader (before the sinks);
    // reader may change the terminator (SetTerminator) to end the read sooner: the new one is looked
    // for from the piece it was handed on (with the few bytes before it). Same bounds, read-ahead and
    // raised failures as ReadString; it holds one piece at a time, however long the read. A piece is
    // handed whole, bytes past the terminator included; the next read keeps those as its read-ahead and
    // does not hand them on again, so a reader with a second answer on its way takes them from there.
    void ReadThrough(std::string_view terminator, const PieceReader& reader);
    // ReadString without a terminator for the library's own readers, without the code-page
    // conversions: what the read-ahead holds, else what one receive of up to kBulkPieceBytes takes.
    std::string ReadPiece();
    void SetTerminator(std::string_view terminator) { terminator_ = terminator; }
    // What the last read received past its terminator: the next read starts with it, and after
    // ReadThrough does not hand it on again.
    std::string_view ReceivedAhead() const { return ReadAhead(); }

    void FinalRelease();

    HRESULT Open(BSTR bSource, BSTR bName, LONG lPort, LONG lFlags) override;
    HRESULT Close() override;
    HRESULT get_Timeout(LONG* timeout) override;
    HRESULT put_Timeout(LONG timeout) override;
    HRESULT get_ErrorNo(LONG* errorNo) override;
    HRESULT get_ErrorStr(BSTR* errorStr) override;
    HRESULT Read(unsigned char** bstrData, LONG* lLength) override;
    HRESULT Write(unsigned char* bstrData, LONG lLength) override;
    HRESULT ReadString(BSTR* bstrData, LONG dwSize, BSTR bstrTerminator) override;
    HRESULT WriteString(BSTR bstrData) override;
    HRESULT WriteData(VARIANT pData) override;
    HRESULT get_Terminator(BSTR* terminator) override;
    HRESULT put_Terminator(BSTR terminator) override;
    HRESULT ReservedA(LONG a, LONG b, BSTR text) override;
    HRESULT ReservedB(LONG a, LONG b, LONG c, LONG d, LONG e, LONG f) override;
    HRESULT SpinBeforeWaiting(BOOL spin) override {
        spinBeforeWaiting_ = spin != FALSE;
        return S_OK;
    }

    // A raised failure reaches a script as DISP_E_EXCEPTION with its description. Read, Write and
    // ReadString are answered here (OutArguments.h); ReadString also gives its text as the result.
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override;

private:
    HRESULT InvokeOutMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);
    // Holds handle from now on, closing an earlier socket it replaces.
    void AdoptSocket(int handle);
    // Waits until data can be read or the idle time-out, counted from start, has passed (false).
    // Raises a poll failure.
    bool WaitForData(std::chrono::steady_clock::time_point start);
    // Sets the idle time-out as the socket's receive time-out unless it is set already; false when
    // the socket refuses it.
    bool ApplyReceiveTimeout();
    // ReadString's loop: the text up to the terminator (or the first text, without one), piece
    // size bytes per receive, each piece handed to reader when there is one, then to the sinks.
    // With a reader nothing is returned and only the last few bytes are held.
    std::string ReadUntilTerminator(bool untilTerminator, std::size_t reserveBytes, std::size_t pieceBytes,
                                    const PieceReader* reader);
    // Receives one piece of at most pieceBytes, blanks its NULs and hands it to reader and the sinks.
    // The piece lives in the receive buffer until the next receive.
    std::string_view ReceivePiece(std::size_t pieceBytes, const PieceReader* reader);
    // One receive of at most bytes that waits no longer than the idle time-out: the bytes received.
    std::size_t Receive(char* into, std::size_t bytes);
    // Polls the socket for at most KVBReceiveSpin::kSpinLimit: the bytes received, or none when
    // nothing came or the socket failed (the waiting receive then reports it).
    std::optional<std::size_t> ReceiveSpinning(char* into, std::size_t bytes);
    std::string_view ReadAhead() const { return std::string_view(readAhead_).substr(readAheadFrom_); }
    void SetReadAhead(std::string_view first, std::string_view second);
    void DropReadAhead() {
        readAhead_.clear();
        readAheadFrom_ = 0;
    }
    void FireOnData(std::string_view piece);
    void SendBytes(const char* method, const char* bytes, std::size_t length);

    LONG timeout_ = 0;
    LONG errorNo_ = 0;
    vlm::Bstr errorStr_{u""};
    std::string terminator_;
    vlm::Bstr host_;
    int socket_ = -1;
    // SO_RCVTIMEO as set on socket_; unknown for a socket just taken.
    std::optional<LONG> socketTimeout_;
    bool spinBeforeWaiting_ = false;
    bool firstReceiveOfRead_ = false;
    KVBReceiveSpin spin_;
    // Received after the last read's terminator; a read takes it from readAheadFrom_ on, so reading the
    // lines of one piece one by one copies each byte once.
    std::string readAhead_;
    std::size_t readAheadFrom_ = 0;
    // Made at the size of the largest piece asked for and never cleared: recv fills what it hands on.
    std::unique_ptr<char[]> receiveBuffer_;
    std::size_t receiveBufferBytes_ = 0;
};
