#include "connectors/BrokerReply.h"

void CKVBBrokerReply::Reserve(std::size_t bytes) {
    auto lock = Lock();
    text_.reserve(bytes);
}

void CKVBBrokerReply::Clear() {
    auto lock = Lock();
    text_.clear();
    atLineStart_ = true;
}

void CKVBBrokerReply::Append(std::string_view text) {
    if (text.empty())
        return;
    text_.append(text);
    atLineStart_ = text.back() == '\n';
}

void CKVBBrokerReply::Queue(std::string_view text) {
    auto lock = Lock();
    Append(text);
}

void CKVBBrokerReply::QueueStuffed(std::string_view text) {
    auto lock = Lock();
    std::size_t start = 0;
    while (start < text.size()) {
        if (atLineStart_ && text[start] == '.')
            text_.push_back('.');
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        Append(text.substr(start, end - start));
        start = end;
    }
}

void CKVBBrokerReply::QueueEndLine() {
    auto lock = Lock();
    if (!atLineStart_)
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

std::string CKVBBrokerReply::Take() {
    auto lock = Lock();
    std::string taken;
    taken.reserve(text_.capacity());
    taken.swap(text_);
    sent_ += taken.size();
    return taken;
}

std::uint64_t CKVBBrokerReply::SentBytes() const {
    auto lock = Lock();
    return sent_;
}
