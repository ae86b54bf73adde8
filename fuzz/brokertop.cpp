// TOP's answer as the broker makes it from arbitrary message text in arbitrary pieces: the text cut
// after its header and the asked body lines (KVBBrokerTopCut), queued stuffed with the end line
// (CKVBBrokerReply), and read back as a mail client reads it. The first kPieceTableBytes bytes give
// the sizes of the pieces the store hands over (cycled), the next the body lines asked for; the rest is
// the message text. The answer's first "\r\n.\r\n" is its last bytes, and unstuffed as the POP3 client
// reads it, it gives the header with its empty line and that many body lines, or the whole text when it
// has fewer, whatever the pieces.
#include "connectors/BrokerReply.h"
#include "connectors/BrokerTopCut.h"
#include "connectors/pop3/POP3Unstuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kPieceTableBytes = 8;
constexpr std::string_view kStatus = "+OK top of message follows\r\n";
constexpr std::string_view kLineEnd = "\r\n";

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// The header up to and with its empty line and the next bodyLines lines, lines ending "\r\n".
std::string_view TopOf(std::string_view text, std::int64_t bodyLines) {
    bool inBody = false;
    for (std::size_t lineStart = 0;;) {
        const std::size_t end = text.find(kLineEnd, lineStart);
        if (end == std::string_view::npos)
            return text;
        const bool empty = end == lineStart;
        lineStart = end + kLineEnd.size();
        if (inBody ? --bodyLines <= 0 : empty && (inBody = true, bodyLines <= 0))
            return text.substr(0, lineStart);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view pieceSizes = input.substr(0, std::min(input.size(), kPieceTableBytes));
    input.remove_prefix(pieceSizes.size());
    const std::int64_t bodyLines = input.empty() ? 0 : static_cast<unsigned char>(input.front());
    input.remove_prefix(std::min<std::size_t>(input.size(), 1));

    CKVBBrokerReply reply;
    reply.Queue(kStatus);
    KVBBrokerTopCut cut(bodyLines);
    std::size_t taken = 0;
    for (std::size_t pieces = 0; taken < input.size() && !cut.Done(); ++pieces) {
        std::size_t pieceSize = 1;
        if (!pieceSizes.empty())
            pieceSize += static_cast<unsigned char>(pieceSizes[pieces % pieceSizes.size()]);
        std::string_view piece = input.substr(taken, pieceSize);
        taken += piece.size();
        while (!piece.empty() && !cut.Done()) {
            const KVBBrokerTopCut::Step step = cut.Take(piece);
            Require(step.length > 0 && step.length <= piece.size());
            Require(step.ended == KVBBrokerTopCut::Boundary::None ||
                    piece.substr(0, step.length).ends_with('\n'));
            reply.QueueStuffed(piece.substr(0, step.length));
            piece.remove_prefix(step.length);
        }
        if (cut.Done())
            taken -= piece.size();
    }
    reply.QueueEndLine();

    const std::string answer = reply.Text();
    const std::string_view top = TopOf(input, bodyLines);
    Require(top == input.substr(0, taken));
    Require(answer.starts_with(kStatus));
    // A client takes the answer to end at the first end line after the status line's line end.
    const std::size_t end = answer.find("\r\n.\r\n", kStatus.size() - kLineEnd.size());
    Require(end != std::string::npos && end + 5 == answer.size());
    CKVBPOP3Unstuffer unstuffer;
    std::string text;
    unstuffer.Feed(std::string_view(answer).substr(kStatus.size()), text);
    Require(unstuffer.Ended());
    Require(text == std::string(top) + (top.empty() || top.ends_with(kLineEnd) ? "" : "\r\n"));
    return 0;
}
