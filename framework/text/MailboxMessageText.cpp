/*
 * Follows the text line by line in flags and small counters, so no text is kept: Add feeds them,
 * EndLine settles each line at its LF, and SeparatingLineBytes can be asked between pieces.
 */
#include "framework/text/MailboxMessageText.h"

#include <algorithm>

void KVBMailboxMessageText::Add(std::string_view piece) {
    hasText_ = hasText_ || piece.find_first_not_of("\r\n") != std::string_view::npos;
    for (std::size_t at = 0; at < piece.size();) {
        const std::size_t lineFeed = piece.find('\n', at);
        const std::size_t end = lineFeed == std::string_view::npos ? piece.size() : lineFeed;
        if (end > at) {
            if (lineBytes_ == 0)
                lineOpensWithCr_ = piece[at] == '\r';
            lineBytes_ = std::min<std::size_t>(lineBytes_ + (end - at), 2);
        }
        if (lineFeed == std::string_view::npos)
            return;
        EndLine();
        at = lineFeed + 1;
    }
}

void KVBMailboxMessageText::EndLine() {
    const bool empty = lineBytes_ == 0 || (lineBytes_ == 1 && lineOpensWithCr_);
    // The 1 added is the LF, so an empty line ended by CR LF gives 2.
    lastEmptyLineBytes_ = empty ? lineBytes_ + 1 : 0;
    if (empty) {
        lastEmptyLineFirst_ = !anyLine_;
        emptyLines_ = std::min<std::size_t>(emptyLines_ + 1, 2);
    }
    anyLine_ = true;
    lineBytes_ = 0;
}

std::size_t KVBMailboxMessageText::SeparatingLineBytes() const {
    if (lineBytes_ > 0 || lastEmptyLineBytes_ == 0)
        return 0;
    // "A: b\n\n" has one empty line, not the first, and gives 0; after a further "text\n\n" there
    // are two, and it gives 1.
    return lastEmptyLineFirst_ || emptyLines_ > 1 ? lastEmptyLineBytes_ : 0;
}
