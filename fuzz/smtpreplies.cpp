// The mail senders' SMTP reply reader (senders/SmtpReply) over arbitrary server bytes cut into arbitrary
// pieces, through the socket connector on a local socket pair whose peer sends the next piece only once
// the connector has received the one before. The first kPieceTableBytes bytes give the piece sizes
// (cycled); the rest is what the server sends. One reply is read: its text is the server's lines up to
// and with the first whose fourth character is not "-", joined by "\r\n", whatever the cut. The lines
// that came in the piece of its last line come with it, each read to its end and every reply one of
// them opens read to its last line; the reader then holds nothing, and a piece the server sent after
// that leaves the replies out of step (here the peer has always sent the next piece by then), as does
// the first line that came with the reply and does not repeat an accepting reply's code (the read ends
// with it). A line that
// never ends fails the read once every byte has come, and more than kKVBSmtpMaxReplyLines lines fail it
// at that many.
#include "DripPeer.h"
#include "connectors/SocketConnector.h"
#include "platform/atl/ComClass.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/win32/CodePage.h"
#include "senders/ReplyOrder.h"
#include "senders/SmtpReply.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The ends of the pieces the peer sends, in order (DripPeer's sizes).
std::vector<std::size_t> PieceEnds(std::size_t bytes, std::string_view pieceSizes) {
    std::vector<std::size_t> ends;
    for (std::size_t end = 0, piece = 0; end < bytes; ++piece) {
        std::size_t size = 1;
        if (!pieceSizes.empty())
            size += static_cast<unsigned char>(pieceSizes[piece % pieceSizes.size()]);
        end = std::min(end + size, bytes);
        ends.push_back(end);
    }
    return ends;
}

struct ExpectedRead {
    enum class End { Read, OutOfStep, Fails } end = End::Read;
    std::string reply;
    // Every line seen, joined by "\r\n".
    std::string seen;
    // With OutOfStep: the first line after the reply.
    std::string stray;
};

// The read as the rules above say, the stream taken whole: pieces are received one after another, each
// only when a line needs bytes past those received.
ExpectedRead Expected(std::string_view stream, const std::vector<std::size_t>& pieceEnds) {
    ExpectedRead expected;
    std::size_t at = 0, received = 0, piece = 0, lines = 0;
    // A further line is due.
    bool open = true;
    // The reply's last line, once it has come.
    std::optional<std::string_view> lastLine;
    const auto see = [&](std::string_view line) {
        if (lines++ > 0)
            expected.seen += kLineEnd;
        expected.seen += line;
    };
    for (;;) {
        if (!open && at == received) {
            if (received == stream.size())
                return expected;
            // The next piece came after the reply.
            std::string_view late = stream.substr(received, pieceEnds[piece] - received);
            if (late.ends_with(kLineEnd))
                late.remove_suffix(kLineEnd.size());
            const std::size_t firstEnd = late.find(kLineEnd);
            expected.stray = late.substr(0, firstEnd);
            for (std::size_t end = firstEnd; end != std::string_view::npos; end = late.find(kLineEnd)) {
                see(late.substr(0, end));
                late.remove_prefix(end + kLineEnd.size());
            }
            see(late);
            expected.end = ExpectedRead::End::OutOfStep;
            return expected;
        }
        const std::size_t end = stream.find(kLineEnd, at);
        if (end == std::string_view::npos) {
            expected.end = ExpectedRead::End::Fails;
            return expected;
        }
        while (received < end + kLineEnd.size())
            received = pieceEnds[piece++];
        const std::string_view line = stream.substr(at, end - at);
        at = end + kLineEnd.size();
        if (!lastLine) {
            if (lines > 0)
                expected.reply += kLineEnd;
            expected.reply += line;
        }
        see(line);
        if (lastLine) {
            const std::string_view code = lastLine->substr(0, 3);
            const bool accepting =
                code.size() == 3 &&
                std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                code[0] != '4' && code[0] != '5';
            if (!accepting || !line.starts_with(code)) {
                expected.end = ExpectedRead::End::OutOfStep;
                expected.stray = line;
                return expected;
            }
        }
        open = line.size() >= 4 && line[3] == '-';
        if (!open && !lastLine)
            lastLine = line;
        if (open ? lines >= kKVBSmtpMaxReplyLines : lines > kKVBSmtpMaxReplyLines) {
            expected.end = ExpectedRead::End::Fails;
            return expected;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMostInputBytes)
        return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view pieceSizes = TakeTable(input, kPieceTableBytes);
    const std::string stream = AsReceived(input);
    const ExpectedRead expected = Expected(stream, PieceEnds(stream.size(), pieceSizes));

    DripConnection connection(input, pieceSizes);
    KVBReplyOrder order(connection.connector.Get());
    std::string reply;
    std::string seen;
    std::size_t lines = 0, furtherReads = 0;
    const KVBSmtpReplyRead read = KVBReadSmtpReply(
        connection.connector.Get(), order, reply,
        [&](std::string_view line) {
            if (lines++ > 0)
                seen += kLineEnd;
            seen += line;
        },
        [&] { ++furtherReads; });
    Require(SUCCEEDED(read.hr) == (expected.end != ExpectedRead::End::Fails));
    // A further line is awaited only after one seen.
    Require(furtherReads <= lines);
    if (expected.end == ExpectedRead::End::Fails)
        return 0;
    Require(read.outOfStep == (expected.end == ExpectedRead::End::OutOfStep));
    Require(read.stray == expected.stray);
    Require(reply == expected.reply && seen == expected.seen);
    Require(std::string_view(stream).starts_with(reply));
    return 0;
}
