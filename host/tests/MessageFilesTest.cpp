#include "host/rules/MessageFiles.h"

#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vlm::host {
namespace {

// The whole-file reading the streaming splitter replaced, kept as its oracle.
std::vector<std::string> SplitWhole(std::string_view file) {
    auto isFrom = [](std::string_view line) { return line.starts_with("From "); };
    if (!isFrom(file))
        return {std::string(file)};
    std::vector<std::string> messages;
    bool afterEmptyLine = true;
    for (std::size_t position = 0; position < file.size();) {
        std::size_t end = file.find('\n', position);
        end = end == std::string_view::npos ? file.size() : end + 1;
        const std::string_view line = file.substr(position, end - position);
        position = end;
        if (afterEmptyLine && isFrom(line)) {
            messages.emplace_back();
            afterEmptyLine = false;
            continue;
        }
        afterEmptyLine = line == "\n" || line == "\r\n";
        const std::size_t quotes = line.find_first_not_of('>');
        const bool quoted = quotes != 0 && quotes != std::string_view::npos && isFrom(line.substr(quotes));
        messages.back().append(quoted ? line.substr(1) : line);
    }
    for (std::string& message : messages) {
        if (message.ends_with("\r\n\r\n"))
            message.resize(message.size() - 2);
        else if (message.ends_with("\n\n"))
            message.pop_back();
    }
    return messages;
}

// The splitter's messages for file fed in pieces of step bytes (0: all at once).
std::vector<std::string> Split(std::string_view file, std::size_t step) {
    std::vector<std::string> messages;
    MessageSplitter splitter([&](std::string& message) { messages.push_back(message); });
    for (std::size_t at = 0; at < file.size(); at += step ? step : file.size())
        splitter.Feed(file.substr(at, step ? step : file.size()));
    splitter.Finish();
    return messages;
}

struct SplitCase {
    const char* name;
    std::string_view file;
    std::vector<std::string> messages;
};

void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << c.name;
}

class MessageSplitterTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(MessageSplitterTest, SplitsAsMailboxOrSingleMessageInPiecesOfAnySize) {
    const SplitCase& c = GetParam();
    EXPECT_EQ(SplitWhole(c.file), c.messages) << "the oracle";
    for (std::size_t step : {0, 1, 2, 3, 5, 7, 64})
        EXPECT_EQ(Split(c.file, step), c.messages) << "fed " << step << " bytes at a time";
}

INSTANTIATE_TEST_SUITE_P(
    Files, MessageSplitterTest,
    ::testing::Values(
        SplitCase{"Eml", "Subject: a\r\n\r\nbody\r\n", {"Subject: a\r\n\r\nbody\r\n"}},
        SplitCase{"EmlWithFromInBody", "Subject: a\n\nx\n\nFrom here\n", {"Subject: a\n\nx\n\nFrom here\n"}},
        SplitCase{"EmlEndingInEmptyLinesKeepsThem", "Subject: a\n\nx\n\n\n", {"Subject: a\n\nx\n\n\n"}},
        SplitCase{"EmptyFile", "", {""}}, SplitCase{"ShorterThanAnEnvelope", "From", {"From"}},
        SplitCase{"FromWithoutBlankIsNoEnvelope", "From\nSubject: a\n", {"From\nSubject: a\n"}},
        SplitCase{"TwoMessages",
                  "From a@x Mon Jan  1 00:00:00 2024\nSubject: 1\n\none\n\n"
                  "From b@x Mon Jan  1 00:00:00 2024\nSubject: 2\n\ntwo\n",
                  {"Subject: 1\n\none\n", "Subject: 2\n\ntwo\n"}},
        SplitCase{"TwoMessagesCrLf",
                  "From a@x\r\nSubject: 1\r\n\r\none\r\n\r\nFrom b@x\r\nSubject: 2\r\n\r\ntwo\r\n\r\n",
                  {"Subject: 1\r\n\r\none\r\n", "Subject: 2\r\n\r\ntwo\r\n"}},
        SplitCase{"LoneCrIsNoEmptyLine", "From a@x\nS: 1\n\nx\r\rFrom y\n", {"S: 1\n\nx\r\rFrom y\n"}},
        SplitCase{"FromInsideParagraphIsBody",
                  "From a@x\nSubject: 1\n\nline\nFrom inside\n",
                  {"Subject: 1\n\nline\nFrom inside\n"}},
        SplitCase{"QuotedFromLosesOneQuote",
                  "From a@x\r\nSubject: 1\r\n\r\n>From x\r\n>>From y\r\n>not\r\n>From\r\n>>>>>>>>>>From z",
                  {"Subject: 1\r\n\r\nFrom x\r\n>From y\r\n>not\r\n>From\r\n>>>>>>>>>From z"}},
        SplitCase{
            "QuotedFromAfterEmptyLineIsNoEnvelope", "From a@x\nS: 1\n\n>From x\n", {"S: 1\n\nFrom x\n"}},
        SplitCase{"NoFinalNewline", "From a@x\nSubject: 1\n\nend", {"Subject: 1\n\nend"}},
        SplitCase{"EnvelopeAlone", "From a@x\n", {""}},
        SplitCase{"EnvelopeWithoutNewlineEndsTheFile", "From a@x\nS: 1\n\nFrom b", {"S: 1\n", ""}},
        SplitCase{"EmptyMessages", "From a\n\nFrom b\n\n\nFrom c\n", {"\n", "\n", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// Mailboxes built from lines that stress line starts, every combination of four, split the same as
// the whole-file reading split them.
TEST(MessageSplitterOracleTest, AgreesWithWholeFileReadingOnMixedLines) {
    const std::string lines[] = {
        "From a@x\n", "\n",     "\r\n",     ">From q\n", ">>From r\r\n",
        "From b\n",   "text\n", "Fax: 1\n", "x",         std::string(300, '>') + "From long\n"};
    std::size_t files = 0;
    for (const std::string& a : lines)
        for (const std::string& b : lines)
            for (const std::string& c : lines)
                for (const std::string& d : lines) {
                    const std::string file = "From start\n" + a + b + c + d;
                    const std::vector<std::string> expected = SplitWhole(file);
                    for (std::size_t step : {0, 3})
                        ASSERT_EQ(Split(file, step), expected) << "file " << files << ", step " << step;
                    ++files;
                }
}

class ReadMessageFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = home.Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::vector<std::string> Read(const std::string& path, std::error_code& failure) {
        std::vector<std::string> messages;
        failure = ReadMessageFile(path, [&](std::string& message) { messages.push_back(message); });
        return messages;
    }

    vlm::testing::TempHome home;
};

TEST_F(ReadMessageFileTest, MessagesLargerThanAnyReadBlockStayWhole) {
    const std::string big =
        "Subject: big\n\n" + std::string(300000, 'b') + "\n>From quoted\n" + std::string(200000, 'c') + "\n";
    const std::string mbox = "From a@x\n" + big + "\nFrom b@x\nSubject: small\n\nx\n";
    std::error_code failure;
    EXPECT_EQ(Read(Write("big.mbox", mbox), failure), SplitWhole(mbox));
    EXPECT_FALSE(failure);
    EXPECT_EQ(Read(Write("big.eml", big), failure), std::vector<std::string>{big});
    EXPECT_FALSE(failure);
}

TEST_F(ReadMessageFileTest, MissingFilesAndDirectoriesCannotBeRead) {
    std::error_code failure;
    EXPECT_TRUE(Read(home.Path() + "/missing.eml", failure).empty());
    EXPECT_EQ(failure, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(Read(home.Path(), failure).empty());
    EXPECT_EQ(failure, std::errc::is_a_directory);
}

} // namespace
} // namespace vlm::host
