// The DATA text: dot transparency, bare CR kept, lines whole, the terminator right after the last line.
#include "senders/SmtpDataText.h"

#include <gtest/gtest.h>

namespace smtp_data_text_test {

TEST(SmtpDataTextTest, Transparency) {
    const struct {
        std::string message;
        std::string data;
    } cases[] = {
        {"", ".\r\n"},
        {"a", "a\r\n.\r\n"},
        {"a\n", "a\r\n.\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
        {"a\r\n\r\n", "a\r\n\r\n.\r\n"},
        {".\n", "..\r\n.\r\n"},
        {".x\nend.\n", "..x\r\nend.\r\n.\r\n"},
        {"x\n.", "x\r\n..\r\n.\r\n"},
        // A CR that ends no line is the message's own.
        {"a\rb\n\n..\n", "a\rb\r\n\r\n...\r\n.\r\n"},
        {"a\r\r\nb\r", "a\r\r\nb\r\r\n.\r\n"},
        // ... and a "." after it is doubled, so that a line "." never hides behind a bare CR.
        {"\r.x\r\n", "\r..x\r\n.\r\n"},
        {"a\r.\r\nb\r.\r.", "a\r..\r\nb\r..\r..\r\n.\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVBSmtpDataText(c.message), c.data) << c.message;
}

TEST(SmtpDataTextTest, LongLinesGoWhole) {
    const std::string line(5000, 'x');
    EXPECT_EQ(KVBSmtpDataText(line + "\n." + line), line + "\r\n.." + line + "\r\n.\r\n");
}

} // namespace smtp_data_text_test
