#include "senders/SmtpReply.h"

#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"

#include <optional>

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
            return {error.Error(), error.what(), false, {}};
        }
        return {};
    };
    std::size_t lines = 0;
    // The reply's last line, once it has been read.
    std::optional<std::string> lastLine;
    // The last line seen leaves a reply open: a further line is due.
    bool open = true;
    enum class Taken { Fine, TooMany, Stray };
    // Takes one whole line; late lines came after the reply, not with it.
    const auto take = [&](std::string_view text, bool late) {
        ++lines;
        if (!lastLine) {
            if (lines > 1)
                reply += kLineEnd;
            reply += text;
        }
        line(text);
        if (lastLine && (late || !KVBMayFollowReply(*lastLine, text)))
            return Taken::Stray;
        open = !IsLastReplyLine(text);
        if (!open && !lastLine)
            lastLine.emplace(text);
        const bool fits = open ? lines < kKVBSmtpMaxReplyLines : lines <= kKVBSmtpMaxReplyLines;
        return fits ? Taken::Fine : Taken::TooMany;
    };
    const KVBSmtpReplyRead tooMany{
        E_FAIL, "more than " + std::to_string(kKVBSmtpMaxReplyLines) + " lines", false, {}};
    const auto stray = [](std::string_view text) {
        KVBSmtpReplyRead read;
        read.outOfStep = true;
        read.stray = text;
        return read;
    };
    // Reads the rest of a line open in text (nothing held of it when empty) and takes it.
    const auto readAndTake = [&](std::string text) -> std::optional<KVBSmtpReplyRead> {
        if (lines > 0)
            beforeNextLine();
        if (KVBSmtpReplyRead read = readLine(text); FAILED(read.hr))
            return read;
        switch (take(text, false)) {
        case Taken::TooMany:
            return tooMany;
        case Taken::Stray:
            return stray(text);
        case Taken::Fine:
            return std::nullopt;
        }
        return std::nullopt;
    };
    for (;;) {
        if (open) {
            if (std::optional<KVBSmtpReplyRead> ended = readAndTake({}))
                return *ended;
            continue;
        }
        std::optional<KVBReplyOrder::Waiting> waiting = order.Take();
        if (!waiting)
            return {};
        std::string_view text = waiting->text;
        std::optional<std::string> firstLate;
        for (std::size_t end = text.find(kLineEnd); end != std::string_view::npos;
             end = text.find(kLineEnd)) {
            const std::string_view whole = text.substr(0, end);
            const Taken taken = take(whole, waiting->late);
            text.remove_prefix(end + kLineEnd.size());
            if (waiting->late) {
                // Every late line is shown; the first is named.
                if (!firstLate)
                    firstLate.emplace(whole);
            } else if (taken == Taken::Stray) {
                return stray(whole);
            } else if (taken == Taken::TooMany) {
                return tooMany;
            }
        }
        if (waiting->late) {
            if (!text.empty())
                line(text);
            return stray(firstLate ? *firstLate : std::string(text));
        }
        // A line cut where the bytes that came with the reply ended.
        if (!text.empty())
            if (std::optional<KVBSmtpReplyRead> ended = readAndTake(std::string(text)))
                return *ended;
    }
}
