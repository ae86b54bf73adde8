// The mail senders' SMTP reply reader (senders/SmtpReply) over arbitrary server bytes cut into arbitrary
// pieces, through the socket connector on a local socket pair whose peer sends the next piece only once
// the connector has received the one before. The first kPieceTableBytes bytes give the piece sizes
// (cycled); the rest is what the server sends. Replies are read one after another until one fails: each
// is the server's lines from a line start up to and with its first line whose fourth character is not
// "-", joined by "\r\n", whatever the cut, so its code is the first three bytes of a line; a reply
// whose last line never comes fails once every byte has come, and one of more than
// kKVBSmtpMaxReplyLines lines fails at that many.
#include "DripPeer.h"
#include "connectors/SocketConnector.h"
#include "platform/atl/ComClass.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/win32/CodePage.h"
#include "senders/SmtpReply.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::size_t kPieceTableBytes = 8;
// A line read fails past the connector's line bound: inputs stay below it, so every line read here ends
// at its line end or at the peer's close.
constexpr std::size_t kMostInputBytes = CKVBSocketConnector::kMaxLineBytes;
constexpr std::string_view kLineEnd = "\r\n";

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// The reply that starts at from in stream, as its lines say: its text, its lines, and the offset after
// its last line end; false when it fails: its last line never comes, or it has too many lines (cut
// tells which).
bool ExpectedReply(std::string_view stream, std::size_t& from, std::string& reply, std::size_t& lines,
                   bool& cut) {
    for (lines = 1;; ++lines) {
        const std::size_t end = stream.find(kLineEnd, from);
        cut = end == std::string_view::npos;
        if (cut)
            return false;
        const std::string_view line = stream.substr(from, end - from);
        if (lines > 1)
            reply += kLineEnd;
        reply += line;
        from = end + kLineEnd.size();
        if (line.size() < 4 || line[3] != '-')
            return true;
        if (lines >= kKVBSmtpMaxReplyLines)
            return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMostInputBytes)
        return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view pieceSizes = TakeTable(input, kPieceTableBytes);
    const std::string stream = AsReceived(input);

    DripConnection connection(input, pieceSizes);

    for (std::size_t from = 0;;) {
        const std::size_t replyStart = from;
        std::string expected;
        std::size_t expectedLines = 0;
        bool cut = false;
        const bool ends = ExpectedReply(stream, from, expected, expectedLines, cut);
        std::string reply;
        std::string seen;
        std::size_t lines = 0, furtherReads = 0;
        const KVBSmtpReplyRead read = KVBReadSmtpReply(
            connection.connector.Get(), reply,
            [&](std::string_view line) {
                if (lines++ > 0)
                    seen += kLineEnd;
                seen += line;
            },
            [&] { ++furtherReads; });
        Require(SUCCEEDED(read.hr) == ends);
        // A further line is awaited only after a continuation line, and the bound stops before one.
        Require(furtherReads == (ends || !cut ? lines - 1 : lines));
        Require(lines <= kKVBSmtpMaxReplyLines);
        if (!ends) {
            // A cut reply fails on the read of its missing line, one of too many lines at the bound.
            Require(lines == (cut ? expectedLines - 1 : kKVBSmtpMaxReplyLines));
            break;
        }
        Require(reply == expected && seen == expected && lines == expectedLines);
        Require(std::string_view(stream).substr(replyStart).starts_with(reply.substr(0, 3)));
    }

    return 0;
}
