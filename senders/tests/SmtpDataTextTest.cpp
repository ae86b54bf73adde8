// The DATA text: dot transparency, CR dropped, lines whole, the terminator.
#include "senders/SmtpDataText.h"

#include <gtest/gtest.h>

namespace smtp_data_text_test {

TEST(SmtpDataTextTest, Transparency) {
    const struct {
        std::string message;
        std::string data;
    } cases[] = {
        {"", "\r\n.\r\n"},
        {"a", "a\r\n\r\n.\r\n"},
        {"a\n", "a\r\n\r\n.\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n\r\n.\r\n"},
        {".\n", "..\r\n\r\n.\r\n"},
        {".x\nend.\n", "..x\r\nend.\r\n\r\n.\r\n"},
        {"a\rb\n\n..\n", "ab\r\n\r\n...\r\n\r\n.\r\n"},
        {"x\n.", "x\r\n..\r\n\r\n.\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVBSmtpDataText(c.message), c.data) << c.message;
}

TEST(SmtpDataTextTest, LongLinesGoWhole) {
    const std::string line(5000, 'x');
    EXPECT_EQ(KVBSmtpDataText(line + "\n." + line), line + "\r\n.." + line + "\r\n\r\n.\r\n");
}

} // namespace smtp_data_text_test
