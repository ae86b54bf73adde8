#include "senders/SmtpReply.h"

#include "framework/text/BstrText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"

namespace {

// The last line of a multi-line reply has no "-" after its code.
bool IsLastReplyLine(std::string_view line) {
    return line.size() < 4 || line[3] != '-';
}

} // namespace

KVBSmtpReplyRead KVBReadSmtpReply(IKVBConnector* connector, std::string& reply,
                                  const std::function<void(std::string_view)>& line,
                                  const std::function<void()>& beforeNextLine) {
    reply.clear();
    const vlm::Bstr lineEnd = KVBBstrText("\r\n");
    for (std::size_t lines = 1;; ++lines) {
        vlm::Bstr read;
        try {
            vlm::ThrowIfFailed(connector->ReadString(read.ReleaseAndGetAddressOf(), 0, lineEnd.Get()));
        } catch (const vlm::ComError& error) {
            return {error.Error(), error.what()};
        }
        const std::string text = vlm::WideToAnsi(read.View());
        if (lines > 1)
            reply += "\r\n";
        reply += text;
        line(text);
        if (IsLastReplyLine(text))
            return {};
        if (lines >= kKVBSmtpMaxReplyLines)
            return {E_FAIL, "more than " + std::to_string(kKVBSmtpMaxReplyLines) + " lines"};
        beforeNextLine();
    }
}
