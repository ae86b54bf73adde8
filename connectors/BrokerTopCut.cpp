/*
 * Finds the next CR LF in a piece and carries the line's length and last CR over to the next call.
 */
#include "connectors/BrokerTopCut.h"

KVBBrokerTopCut::Step KVBBrokerTopCut::Take(std::string_view piece) {
    for (std::size_t from = 0;;) {
        const std::size_t lf = piece.find('\n', from);
        if (lf == std::string_view::npos) {
            if (!piece.empty()) {
                lineLength_ += piece.size();
                afterCR_ = piece.back() == '\r';
            }
            return {piece.size(), Boundary::None};
        }
        // An LF that opens a piece may complete a CR that ended the previous one.
        const bool crBefore = lf > 0 ? piece[lf - 1] == '\r' : afterCR_;
        if (!crBefore) {
            from = lf + 1;
            continue;
        }
        const std::uint64_t length = lineLength_ + lf + 1;
        lineLength_ = 0;
        afterCR_ = false;
        if (inBody_) {
            --bodyLinesLeft_;
            return {lf + 1, Boundary::BodyLine};
        }
        // Two bytes are a bare CR LF, also when split: 1 byte carried, plus 0, plus 1.
        if (length == 2) {
            inBody_ = true;
            return {lf + 1, Boundary::HeaderEnd};
        }
        return {lf + 1, Boundary::HeaderLine};
    }
}
