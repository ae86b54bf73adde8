// KVBMailboxMessageText: where the text of one mbox message ends, the one rule of the mailbox stores and
// `velmora run`, taken from its bytes (after its separator line) as they pass, in pieces cut anywhere.
//
// A line ends at LF or CR LF, as stored; a CR before those is text, so a line of CRs is no empty line. The
// empty line that ends the text before the next separator line (or the end of the file) is the
// separator's, as mbox readers leave it out, unless it is the text's only empty line and not its first
// line: it then ends the header of a message without a body, and stays. Text of nothing but line ends
// (CR, LF) holds no message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class KVBMailboxMessageText {
public:
    void Add(std::string_view piece);
    // Whether the text so far holds a byte other than CR and LF.
    bool HasText() const { return hasText_; }
    // The bytes at the end of the text so far that are the separator's empty line ("\n" or "\r\n"); 0
    // when it ends in no such line.
    std::size_t SeparatingLineBytes() const;

private:
    void EndLine();

    bool hasText_ = false;
    // The line under way: its bytes so far (counted up to 2, all that decides whether it is empty) and
    // whether it opens with a CR.
    std::size_t lineBytes_ = 0;
    bool lineOpensWithCr_ = false;
    bool anyLine_ = false;
    // Empty lines so far, counted up to 2; the last ended line, when it was one.
    std::size_t emptyLines_ = 0;
    std::size_t lastEmptyLineBytes_ = 0; // 0: the last ended line was not empty
    bool lastEmptyLineFirst_ = false;
};
