/*
 * Checks how KVBMailboxMessageText, fed a message in pieces, measures the empty line that closes
 * it: 1 byte for LF, 2 for CR LF, and 0 when the message does not end in one or when that line is
 * the one ending the header. It also tells whether there was any text besides line ends.
 */
#include "framework/text/MailboxMessageText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The same answer whether the text comes whole, in two pieces cut anywhere, or byte by byte.
TEST(MailboxMessageText, TheSeparatorsEmptyLineWhereverThePiecesAreCut) {
    const struct {
        const char* what;
        std::string text;
        std::size_t separating;
        bool hasText;
    } cases[] = {
        {"LF empty line after a body", "S: 1\n\nbody\n\n", 1, true},
        {"CR LF empty line after a body", "S: 1\r\n\r\nbody\r\n\r\n", 2, true},
        {"the only empty line ends a header", "S: 1\r\n\r\n", 0, true},
        {"the only empty line, but the first", "\nS: 1\n\n", 1, true},
        {"an empty first line alone", "\r\n", 2, false},
        {"a line of CRs is text", "S: 1\n\nx\n\r\r\n", 0, true},
        {"nor does it end a header", "S: 1\n\r\r\n\r\n", 0, true},
        {"a last line without its end", "S: 1\n\nx\n\nend", 0, true},
        {"a lone CR at the end", "S: 1\n\nx\n\r", 0, true},
        {"line ends alone", "\r\n\n\r\r\n", 0, false},
        {"nothing", "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cuts at 0 and at the full size feed an empty piece. A cut between a CR and its LF
        // shows that the state survives from one Add to the next.
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            KVBMailboxMessageText text;
            text.Add(std::string_view(c.text).substr(0, cut));
            text.Add(std::string_view(c.text).substr(cut));
            EXPECT_EQ(text.SeparatingLineBytes(), c.separating) << "cut at " << cut;
            EXPECT_EQ(text.HasText(), c.hasText) << "cut at " << cut;
        }
        KVBMailboxMessageText bytes;
        for (char byte : c.text)
            bytes.Add(std::string_view(&byte, 1));
        EXPECT_EQ(bytes.SeparatingLineBytes(), c.separating) << "byte by byte";
    }
}

} // namespace
