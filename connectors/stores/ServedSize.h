// KVBServedSize: the octets of a message as a local store sends it, which LIST, STAT and the RETR
// status line report: each line ended by CR LF (whatever the file holds), and the "\r\n\r\n" the broker
// base adds to a text without an empty line below its first line (CompleteHeader). Byte-stuffing is
// not counted, as POP3 wants.
#pragma once

#include "platform/com/Types.h"

#include <cstdint>
#include <limits>

class KVBServedSize {
public:
    // One line of length bytes without its end.
    void AddLine(std::uint64_t length) {
        if (length == 0 && lines_ > 0)
            ++laterEmptyLines_;
        octets_ += length + 2;
        ++lines_;
    }
    // Takes back the last line, which is empty: a mailbox's separator line.
    void DropEmptyLastLine() {
        octets_ -= 2;
        if (--lines_ > 0)
            --laterEmptyLines_;
    }

    LONG Octets() const {
        const std::uint64_t total = octets_ + (laterEmptyLines_ > 0 ? 0 : 4);
        constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<LONG>::max());
        return static_cast<LONG>(total < kLargest ? total : kLargest);
    }

private:
    std::uint64_t octets_ = 0;
    std::uint64_t lines_ = 0;
    std::uint64_t laterEmptyLines_ = 0;
};
