#include "host/MessageFiles.h"

#include <gtest/gtest.h>

namespace vlm::host {
namespace {

struct SplitCase {
    const char* name;
    std::string_view file;
    std::vector<std::string> messages;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class SplitMessagesTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitMessagesTest, SplitsAsMailboxOrSingleMessage) {
    EXPECT_EQ(SplitMessages(GetParam().file), GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SplitMessagesTest,
    testing::Values(
        SplitCase{"eml", "Subject: a\r\n\r\nbody\r\n", {"Subject: a\r\n\r\nbody\r\n"}},
        SplitCase{"EmlWithFromInBody", "Subject: a\n\nx\n\nFrom here\n", {"Subject: a\n\nx\n\nFrom here\n"}},
        SplitCase{"TwoMessages",
                  "From a@x Mon Jan  1 00:00:00 2024\nSubject: 1\n\none\n\n"
                  "From b@x Mon Jan  1 00:00:00 2024\nSubject: 2\n\ntwo\n",
                  {"Subject: 1\n\none\n", "Subject: 2\n\ntwo\n"}},
        SplitCase{"FromInsideParagraphIsBody",
                  "From a@x\nSubject: 1\n\nline\nFrom inside\n",
                  {"Subject: 1\n\nline\nFrom inside\n"}},
        SplitCase{"QuotedFromLosesOneQuote",
                  "From a@x\r\nSubject: 1\r\n\r\n>From x\r\n>>From y\r\n>not\r\n",
                  {"Subject: 1\r\n\r\nFrom x\r\n>From y\r\n>not\r\n"}},
        SplitCase{"NoFinalNewline", "From a@x\nSubject: 1\n\nend", {"Subject: 1\n\nend"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadMessagesTest, MissingFileIsNothing) {
    EXPECT_FALSE(ReadMessages("/nonexistent/velmora.eml"));
}

} // namespace
} // namespace vlm::host
