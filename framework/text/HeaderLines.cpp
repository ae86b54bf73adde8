/*
 * Splits a text into lines, one per call of Next, and uses that walk to find where the header
 * block ends. Position and the last examined run of CRs carry over between calls, so a reader only
 * moves forward.
 */
#include "framework/text/HeaderLines.h"

// Each run of CRs is looked at once, so a hostile run costs no more than its length.
std::optional<KVBHeaderLine> KVBHeaderLines::Next() {
    const std::size_t start = position_;
    if (start >= text_.size())
        return std::nullopt;
    for (std::size_t i = start; i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            position_ = i + 1;
            return KVBHeaderLine{start, i > start && text_[i - 1] == '\r' ? i - 1 : i, i + 1};
        }
        if (text_[i] == '\r' && EndsLine(i)) {
            position_ = i + 1;
            return KVBHeaderLine{start, i, i + 1};
        }
    }
    position_ = text_.size();
    return KVBHeaderLine{start, text_.size(), text_.size()};
}

bool KVBHeaderLines::EndsLine(std::size_t at) {
    // Looks ahead only when at lies past the known run; later CRs of that run reuse the answer. In
    // "a\r\r\nb" the CR at 1 finds the LF at 3, so neither CR ends the line, and its content ends
    // at 2.
    if (at >= runEnd_) {
        runEnd_ = at;
        while (runEnd_ < text_.size() && text_[runEnd_] == '\r')
            ++runEnd_;
        runBeforeLineFeed_ = runEnd_ < text_.size() && text_[runEnd_] == '\n';
    }
    return !runBeforeLineFeed_;
}

std::size_t KVBHeaderBlockLength(std::string_view message) {
    KVBHeaderLines lines(message);
    while (const std::optional<KVBHeaderLine> line = lines.Next())
        if (line->contentEnd == line->start && line->end > line->start)
            return line->start;
    return message.size();
}

std::string KVBHeaderBlock(std::string_view message) {
    const std::size_t length = KVBHeaderBlockLength(message);
    std::string block(message.substr(0, length));
    // An equal length means no empty line was found, so the last line may lack its break.
    if (length == message.size() && !block.empty() && block.back() != '\n' && block.back() != '\r')
        block += "\r\n";
    return block;
}
