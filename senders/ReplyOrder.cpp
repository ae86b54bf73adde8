/*
 * Finds bytes that arrived between a reply and the next command, and splits, completes and judges
 * received lines. Watch counts the connector's receives; Take compares the count around a read
 * that does not wait to tell late bytes from those that came with the reply.
 */
#include "senders/ReplyOrder.h"

#include "platform/atl/ComClass.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"

#include <algorithm>

class KVBReplyOrder::Watch final : public vlm::ComClass<KVBReplyOrder::Watch, IKVBConnectorEvents> {
public:
    HRESULT OnData(BSTR) override {
        ++receives;
        return S_OK;
    }

    std::uint64_t receives = 0;
};

KVBReplyOrder::KVBReplyOrder(IKVBConnector* connector) : connector_(connector) {
    vlm::ThrowIfFailed(vlm::CreateObject(watch_));
    advice_.emplace(connector, watch_.Get());
}

// Defined here because Watch is an incomplete type in the header, and releasing watch_ needs its
// definition.
KVBReplyOrder::~KVBReplyOrder() = default;

std::optional<KVBReplyOrder::Waiting> KVBReplyOrder::Take() {
    LONG timeout = 0;
    connector_->get_Timeout(&timeout);
    // If the count is 3 before and after the read, the text was already in the read-ahead; 4
    // afterwards means it was received just now and is late.
    const std::uint64_t receivesBefore = watch_->receives;
    vlm::Bstr waiting;
    try {
        // A negative time-out takes only what is there already: the read-ahead, else what one receive
        // gets without waiting.
        vlm::ThrowIfFailed(connector_->put_Timeout(-1));
        vlm::ThrowIfFailed(connector_->ReadString(waiting.ReleaseAndGetAddressOf(), 0, nullptr));
    } catch (const vlm::ComError&) {
        connector_->put_Timeout(timeout);
        return std::nullopt;
    }
    connector_->put_Timeout(timeout);
    if (waiting.Empty())
        return std::nullopt;
    return Waiting{vlm::WideToAnsi(waiting.View()),
                   !advice_->Advised() || watch_->receives != receivesBefore};
}

void KVBReadRestOfLine(std::string& text,
                       const std::function<std::string(std::string_view terminator)>& readTo) {
    if (text.ends_with('\r')) {
        // A line end cut after its "\r": the next byte is its "\n", else the "\r" is the line's.
        text += readTo("\n");
        // If the next byte is "\n", readTo adds nothing, the "\r" still ends text and the line is
        // complete without it. If "x\r\n" follows, "x\r" is added and its "\r" dropped. Otherwise
        // a lone "\n" was consumed, so it is put back and reading goes on.
        if (text.ends_with('\r')) {
            text.pop_back();
            return;
        }
        text += '\n';
    }
    text += readTo("\r\n");
}

std::vector<std::string> KVBReceivedLines(std::string_view text) {
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    std::vector<std::string> lines;
    // The <= yields one empty line for empty text, so KVBOutOfStepText may call back() and front()
    // unchecked.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string& line = lines.emplace_back(text.substr(start, end - start));
        std::erase(line, '\r');
        start = end + 1;
    }
    return lines;
}

bool KVBMayFollowReply(std::string_view replyLine, std::string_view line) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // After "250 OK", "250 more" may follow but "550 no" may not; after "550 no" nothing may. The
    // size test guards the reads of the first three characters.
    return replyLine.size() >= 3 && std::all_of(replyLine.begin(), replyLine.begin() + 3, digit) &&
           replyLine[0] != '4' && replyLine[0] != '5' && line.substr(0, 3) == replyLine.substr(0, 3);
}

std::string KVBOutOfStepText(std::string_view step, std::string_view reply, std::string_view stray) {
    const std::vector<std::string> replyLines = KVBReceivedLines(reply);
    return std::string("Replies out of step at ").append(step) + ": \"" + replyLines.back() +
           "\" followed by \"" + KVBReceivedLines(stray).front() + "\"";
}
