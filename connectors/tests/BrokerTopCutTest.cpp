#include "connectors/BrokerTopCut.h"

#include <gtest/gtest.h>

#include <string>

namespace broker_top_cut_test {

// What the cut keeps of text fed in pieces of pieceSize bytes, and whether it ended the answer.
struct Kept {
    std::string text;
    bool done;
};

Kept Cut(std::string_view text, std::int64_t bodyLines, std::size_t pieceSize) {
    KVBBrokerTopCut cut(bodyLines);
    Kept kept{{}, false};
    for (std::size_t at = 0; at < text.size() && !cut.Done(); at += pieceSize) {
        std::string_view piece = text.substr(at, pieceSize);
        while (!piece.empty() && !cut.Done()) {
            const KVBBrokerTopCut::Step step = cut.Take(piece);
            kept.text.append(piece.substr(0, step.length));
            piece.remove_prefix(step.length);
        }
    }
    kept.done = cut.Done();
    return kept;
}

// The answer is the same however the text was cut into pieces, a CR LF split between two of them
// included; only CR LF ends a line.
TEST(BrokerTopCutTest, KeepsHeaderAndAskedBodyLinesInAnyPieces) {
    struct Case {
        std::string_view text;
        std::int64_t bodyLines;
        std::string_view kept;
        bool done;
    } cases[] = {
        {"A: 1\r\nB: 2\r\n\r\nx\r\ny\r\n", 0, "A: 1\r\nB: 2\r\n\r\n", true},
        {"A: 1\r\nB: 2\r\n\r\nx\r\ny\r\n", 1, "A: 1\r\nB: 2\r\n\r\nx\r\n", true},
        {"A: 1\r\n\r\nx\r\ny\r\n", 99, "A: 1\r\n\r\nx\r\ny\r\n", false},
        {"A: 1\r\n\r\nx\r\nlast", 5, "A: 1\r\n\r\nx\r\nlast", false},
        {"\r\nbody\r\n", 0, "\r\n", true},
        {"\r\nbody\r\n", 1, "\r\nbody\r\n", true},
        // No empty line: all of it is header.
        {"A: 1\r\nB: 2\r\n", 0, "A: 1\r\nB: 2\r\n", false},
        // A lone LF or CR is text, so "\n\r\n" is a line of one byte, not the header's end.
        {"A: 1\n\r\nB\r\n\r\nx\r\n", 0, "A: 1\n\r\nB\r\n\r\n", true},
        {"A: 1\r\r\n\r\nx\r\ny\r\n", 1, "A: 1\r\r\n\r\nx\r\n", true},
        {"A\r\n\r\n\r\n\r\nz\r\n", 2, "A\r\n\r\n\r\n\r\n", true},
        {"", 3, "", false},
    };
    for (const Case& c : cases)
        for (std::size_t pieceSize = 1; pieceSize <= c.text.size() + 1; ++pieceSize) {
            const Kept kept = Cut(c.text, c.bodyLines, pieceSize);
            EXPECT_EQ(kept.text, c.kept) << c.text << " TOP " << c.bodyLines << " in pieces of " << pieceSize;
            EXPECT_EQ(kept.done, c.done) << c.text << " TOP " << c.bodyLines << " in pieces of " << pieceSize;
        }
}

TEST(BrokerTopCutTest, TellsWhichLineEachStepEnds) {
    KVBBrokerTopCut cut(1);
    using Boundary = KVBBrokerTopCut::Boundary;
    std::string_view text = "A: 1\r\n\r\nbo";
    KVBBrokerTopCut::Step step = cut.Take(text);
    EXPECT_EQ(step.length, 6u);
    EXPECT_EQ(step.ended, Boundary::HeaderLine);
    step = cut.Take(text.substr(6));
    EXPECT_EQ(step.ended, Boundary::HeaderEnd);
    step = cut.Take("bo");
    EXPECT_EQ(step.length, 2u);
    EXPECT_EQ(step.ended, Boundary::None);
    step = cut.Take("dy\r\nmore\r\n");
    EXPECT_EQ(step.length, 4u);
    EXPECT_EQ(step.ended, Boundary::BodyLine);
    EXPECT_TRUE(cut.Done());
}

} // namespace broker_top_cut_test
