// The socket connector's reads over arbitrary peer bytes cut into arbitrary pieces, through a local
// socket pair whose peer sends the next piece only once the connector has received the one before.
// The first kPieceTableBytes bytes give the piece sizes (cycled), the next kReadTableBytes the reads
// (cycled): a line read, a message read up to "\r\n.\r\n" by ReadString and by ReadThrough, that read
// ended at the status line's end when it is negative (the reader changes the terminator, as the POP3
// broker's does), and a POP3 answer's body read as the POP3 client reads it (ReadPiece through the
// unstuffer), which ends the input as it ends the client's read. The rest is what the peer sends. Each read
// gives the peer's bytes up to its terminator whatever the cut, the next read starts right after it, a read
// whose terminator never comes fails once every byte has come, ReadThrough hands on every byte it receives
// once and in order, and the sinks see every received byte once.
#include "DripPeer.h"
#include "connectors/SocketConnector.h"
#include "connectors/pop3/POP3Unstuffer.h"
#include "framework/text/BstrText.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kPieceTableBytes = 8;
constexpr std::size_t kReadTableBytes = 4;
// A line read fails past the connector's line bound: inputs stay below it, so every line read here
// ends at its terminator or at the peer's close.
constexpr std::size_t kMostInputBytes = CKVBSocketConnector::kMaxLineBytes;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kMessageEnd = "\r\n.\r\n";

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// The body of a POP3 multi-line answer that starts at a line start, without its stuffing, up to the
// end line; false when the end line never comes.
bool Unstuffed(std::string_view text, std::string& body) {
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf == std::string_view::npos ? lf : lf + 1);
        text.remove_prefix(line.size());
        if (line == ".\r\n")
            return true;
        if (line.starts_with('.'))
            line.remove_prefix(1);
        body.append(line);
    }
    return false;
}

// Runs read, which must fail when failing is set; false when it failed.
template <class Read> bool Succeeds(Read&& read, bool failing) {
    try {
        read();
    } catch (const vlm::ComError&) {
        Require(failing);
        return false;
    }
    Require(!failing);
    return true;
}

// Reads in the order the table gives until a read fails or the POP3 body is read; stream is what the
// peer sends as the connector hands it on.
void ReadAll(CKVBSocketConnector& connector, DripPeer& peer, std::string_view reads,
             std::string_view stream) {
    std::size_t from = 0;
    for (std::size_t n = 0;; ++n) {
        int kind = reads.empty() ? 0 : static_cast<unsigned char>(reads[n % reads.size()]) % 5;
        // The reader sees only what is received during the read: its switch needs all of the answer.
        if (kind == 4 && !connector.ReceivedAhead().empty())
            kind = 2;
        if (kind == 3) {
            std::string expected;
            const bool ends = Unstuffed(stream.substr(from), expected);
            CKVBPOP3Unstuffer unstuffer;
            std::string body;
            if (Succeeds(
                    [&] {
                        while (!unstuffer.Ended())
                            unstuffer.Feed(connector.ReadPiece(), body);
                    },
                    !ends))
                Require(body == expected);
            else
                Require(peer.received == stream);
            return;
        }
        // A one-line answer ("-" and a line end) ends the read at its line end.
        const bool oneLine = kind == 4 && stream.substr(from).starts_with('-') &&
                             stream.find(kLineEnd, from) != std::string_view::npos;
        const std::string_view terminator = kind == 0 || oneLine ? kLineEnd : kMessageEnd;
        const std::size_t at = stream.find(terminator, from);
        if (kind == 2 || kind == 4) {
            const std::size_t receivedBefore = peer.received.size();
            Require(kind == 2 || receivedBefore == from);
            std::string handed;
            bool statusSeen = kind == 2;
            const auto reader = [&](std::string_view piece) {
                // A line end may begin at the last byte before the piece.
                const std::size_t searchFrom = handed.empty() ? 0 : handed.size() - 1;
                handed += piece;
                if (!statusSeen && handed.find(kLineEnd, searchFrom) != std::string::npos) {
                    statusSeen = true;
                    if (handed.starts_with('-'))
                        connector.SetTerminator(kLineEnd);
                }
            };
            const bool read =
                Succeeds([&] { connector.ReadThrough(kMessageEnd, reader); }, at == std::string_view::npos);
            Require(handed == std::string_view(peer.received).substr(receivedBefore));
            if (!read) {
                Require(peer.received == stream);
                return;
            }
        } else {
            vlm::Bstr text;
            const vlm::Bstr end = KVBBstrText(std::string(terminator));
            if (!Succeeds([&] { connector.ReadString(text.ReleaseAndGetAddressOf(), 0, end.Get()); },
                          at == std::string_view::npos)) {
                Require(peer.received == stream);
                return;
            }
            Require(KVBAnsiText(text) == stream.substr(from, at - from));
            Require(text.Get() != nullptr || at == from);
        }
        Require(stream.starts_with(peer.received));
        Require(peer.received.size() >= at + terminator.size());
        from = at + terminator.size();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMostInputBytes)
        return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view pieceSizes = TakeTable(input, kPieceTableBytes);
    const std::string_view reads = TakeTable(input, kReadTableBytes);
    const std::string stream = AsReceived(input);

    DripConnection connection(input, pieceSizes);
    ReadAll(*connection.connector, *connection.peer, reads, stream);
    return 0;
}
