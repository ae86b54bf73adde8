// KVBBrokerTopCut: where TOP's answer ends in a message's text: the header up to and with its empty
// line, then as many body lines as the client asked for. The text comes in pieces of any size and
// split anywhere; a line ends with CR LF only, so a lone CR or LF is text of its line. A message
// whose header has no empty line is all header: the cut never ends in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class KVBBrokerTopCut {
public:
    enum class Boundary { None, HeaderLine, HeaderEnd, BodyLine };
    // The leading bytes of a piece that belong to the answer, and the line end they stop at, if any.
    struct Step {
        std::size_t length;
        Boundary ended;
    };

    explicit KVBBrokerTopCut(std::int64_t bodyLines) : bodyLinesLeft_(bodyLines) {}

    // Takes piece up to and with its first line end, or all of it when it holds none. Call again with
    // the rest while Done() is false.
    Step Take(std::string_view piece);
    bool Done() const { return inBody_ && bodyLinesLeft_ <= 0; }

private:
    std::int64_t bodyLinesLeft_;
    bool inBody_ = false;
    // Bytes of the current line taken so far, and whether the last of them was a CR.
    std::uint64_t lineLength_ = 0;
    bool afterCR_ = false;
};
