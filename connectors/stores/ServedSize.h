// KVBServedSize: the octets of a message as a local store sends it, which LIST, STAT and the RETR
// status line report: each line ended by CR LF (whatever the file holds), and, for a store that serves
// it, the "\r\n\r\n" the broker base adds to a text without an empty line below its first line.
// Byte-stuffing is not counted, as POP3 wants.
#pragma once

#include "platform/com/Types.h"

#include <cstdint>
#include <limits>

class KVBServedSize {
public:
    // headerEndServed: the store serves the header end CompleteHeader adds (EndHeaderUnserved does not).
    explicit KVBServedSize(bool headerEndServed = true) : headerEndServed_(headerEndServed) {}

    // One line of length bytes without its end.
    void AddLine(std::uint64_t length) {
        if (length == 0 && lines_ > 0)
            ++laterEmptyLines_;
        if (length == 0)
            ++emptyLines_;
        lastEmpty_ = length == 0;
        octets_ += length + 2;
        ++lines_;
    }
    // Takes the last line back when it was empty (a mailbox's separator line); whether it did. The
    // only empty line of a text after a first line that is not empty ends its header, and stays.
    bool DropEmptyLastLine() {
        if (!lastEmpty_ || (emptyLines_ == 1 && lines_ > 1))
            return false;
        octets_ -= 2;
        --emptyLines_;
        if (--lines_ > 0)
            --laterEmptyLines_;
        lastEmpty_ = false;
        return true;
    }

    // Takes back the last line, of length bytes without its end, when it is not empty: a line of CRs
    // alone, which a mailbox's separator takes for its empty line as `velmora run` does.
    void DropLastLine(std::uint64_t length) {
        octets_ -= length + 2;
        --lines_;
        lastEmpty_ = false;
    }

    LONG Octets() const {
        const std::uint64_t total = octets_ + (laterEmptyLines_ > 0 || !headerEndServed_ ? 0 : 4);
        constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<LONG>::max());
        return static_cast<LONG>(total < kLargest ? total : kLargest);
    }

private:
    bool headerEndServed_;
    std::uint64_t octets_ = 0;
    std::uint64_t lines_ = 0;
    std::uint64_t laterEmptyLines_ = 0;
    std::uint64_t emptyLines_ = 0;
    bool lastEmpty_ = false;
};
