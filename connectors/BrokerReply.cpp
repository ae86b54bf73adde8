/*
 * Collects outgoing text under a recursive lock, which lets a caller that holds Lock call these
 * methods. Append keeps the line-end flags that stuffing and the end line depend on.
 */
#include "connectors/BrokerReply.h"

#include "connectors/LineStartDot.h"

void CKVBBrokerReply::Reserve(std::size_t bytes) {
    auto lock = Lock();
    text_.reserve(bytes);
}

void CKVBBrokerReply::Clear() {
    auto lock = Lock();
    text_.clear();
    atLineStart_ = true;
    afterCR_ = false;
    afterCRLF_ = true;
}

void CKVBBrokerReply::Append(std::string_view text) {
    if (text.empty())
        return;
    text_.append(text);
    atLineStart_ = text.back() == '\n';
    // Must run before afterCR_ is updated: for a lone "\n" it needs the flag of the earlier text,
    // so "\r" and "\n" queued separately still count as CR LF.
    afterCRLF_ = atLineStart_ && (text.size() > 1 ? text[text.size() - 2] == '\r' : afterCR_);
    afterCR_ = text.back() == '\r';
}

void CKVBBrokerReply::Queue(std::string_view text) {
    auto lock = Lock();
    Append(text);
}

void CKVBBrokerReply::QueueStuffed(std::string_view text) {
    auto lock = Lock();
    // Only a "." at a line start needs work: the text between two of them goes in whole.
    std::size_t start = 0;
    if (atLineStart_ && text.starts_with('.'))
        text_.push_back('.');
    for (std::size_t dot = KVBFindLineStartDot(text, 0); dot != std::string_view::npos;
         dot = KVBFindLineStartDot(text, dot + 1)) {
        // Copies up to and with the LF, then adds the extra dot: "a\n.b" puts in "a\n" and ".",
        // leaving ".b" for the end.
        text_.append(text.substr(start, dot + 1 - start));
        text_.push_back('.');
        start = dot + 1;
    }
    Append(text.substr(start));
}

void CKVBBrokerReply::QueueEndLine() {
    auto lock = Lock();
    if (!afterCRLF_)
        Append("\r\n");
    Append(".\r\n");
}

std::size_t CKVBBrokerReply::Size() const {
    auto lock = Lock();
    return text_.size();
}

std::string CKVBBrokerReply::Text() const {
    auto lock = Lock();
    return text_;
}

const std::string& CKVBBrokerReply::Queued() const {
    return text_;
}

void CKVBBrokerReply::MarkSent() {
    auto lock = Lock();
    sent_ += text_.size();
    // The line-end flags stay, since the next text continues the same line.
    text_.clear();
}

std::uint64_t CKVBBrokerReply::SentBytes() const {
    auto lock = Lock();
    return sent_;
}
