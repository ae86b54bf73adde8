#include "senders/SmtpReply.h"

#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The last line of a multi-line reply has no "-" after its code.
bool IsLastReplyLine(std::string_view line) {
    return line.size() < 4 || line[3] != '-';
}

} // namespace

KVBSmtpReplyRead KVBReadSmtpReply(IKVBConnector* connector, KVBReplyOrder& order, std::string& reply,
                                  const std::function<void(std::string_view)>& line,
                                  const std::function<void()>& beforeNextLine) {
    reply.clear();
    // The rest of a line up to its end, read on from what is held of it.
    const auto readLine = [&](std::string& text) -> KVBSmtpReplyRead {
        try {
            KVBReadRestOfLine(text, [&](std::string_view terminator) {
                vlm::Bstr read;
                vlm::ThrowIfFailed(
                    connector->ReadString(read.ReleaseAndGetAddressOf(), 0, KVBBstrText(terminator).Get()));
                return vlm::WideToAnsi(read.View());
            });
        } catch (const vlm::ComError& error) {
            return {error.Error(), error.what()};
        }
        return {};
    };
    std::size_t lines = 0;
    // The reply's last line has been read.
    bool replied = false;
    // The last line seen leaves a reply open: a further line is due.
    bool open = true;
    // Takes one whole line; false when the lines are too many.
    const auto take = [&](std::string_view text) {
        ++lines;
        if (!replied) {
            if (lines > 1)
                reply += kLineEnd;
            reply += text;
        }
        line(text);
        open = !IsLastReplyLine(text);
        replied = replied || !open;
        return open ? lines < kKVBSmtpMaxReplyLines : lines <= kKVBSmtpMaxReplyLines;
    };
    const KVBSmtpReplyRead tooMany{E_FAIL, "more than " + std::to_string(kKVBSmtpMaxReplyLines) + " lines"};
    for (;;) {
        if (open) {
            if (lines > 0)
                beforeNextLine();
            std::string text;
            if (KVBSmtpReplyRead read = readLine(text); FAILED(read.hr))
                return read;
            if (!take(text))
                return tooMany;
            continue;
        }
        std::optional<KVBReplyOrder::Waiting> waiting = order.Take();
        if (!waiting)
            return {};
        std::string_view text = waiting->text;
        for (std::size_t end = text.find(kLineEnd); end != std::string_view::npos;
             end = text.find(kLineEnd)) {
            if (!take(text.substr(0, end)) && !waiting->late)
                return tooMany;
            text.remove_prefix(end + kLineEnd.size());
        }
        if (waiting->late) {
            if (!text.empty())
                line(text);
            KVBSmtpReplyRead read;
            read.outOfStep = true;
            return read;
        }
        if (!text.empty()) {
            // A line cut where the bytes that came with the reply ended.
            std::string cut(text);
            beforeNextLine();
            if (KVBSmtpReplyRead read = readLine(cut); FAILED(read.hr))
                return read;
            if (!take(cut))
                return tooMany;
        }
    }
}
