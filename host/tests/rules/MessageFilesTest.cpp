#include "host/rules/MessageFiles.h"

#include "connectors/stores/MailboxListing.h"
#include "connectors/stores/UnixMailboxFilter.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

namespace vlm::host {
namespace {

constexpr std::string_view kFromA = "From a@x Mon Jan  5 10:20:30 2004\n";
constexpr std::string_view kFromB = "From b@x Mon Jan  5 10:20:31 2004\n";

std::string Cat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts)
        text += part;
    return text;
}

struct SplitCase {
    const char* name;
    std::string file;
    std::vector<std::string> messages;
};

void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << c.name;
}

class MessageSplitTest : public ::testing::TestWithParam<SplitCase> {
protected:
    std::string Write(const std::string& text) {
        const std::string path = home.Path() + "/file";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }

    vlm::testing::TempHome home;
};

// What `velmora run` reads from each file.
TEST_P(MessageSplitTest, SplitsAsMailboxOrSingleMessage) {
    const SplitCase& c = GetParam();
    std::vector<std::string> messages;
    EXPECT_FALSE(ReadMessageFile(Write(c.file), [&](std::string& message) { messages.push_back(message); }));
    EXPECT_EQ(messages, c.messages);
}

// The Unix mailbox store lists a mailbox into the same texts (its records' bytes before the store
// ends lines with CR LF), so a message reads the same through `velmora run` and the broker.
TEST_P(MessageSplitTest, MailboxStoreListsTheSameMessages) {
    const SplitCase& c = GetParam();
    if (!c.file.starts_with("From "))
        GTEST_SKIP() << "no mailbox";
    const std::string path = Write(c.file);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<char> buffer;
    KVBMailboxChunkReader reader(fd, CKVBUnixFilter::kChunkLimit, buffer);
    KVBBrokerMessageArray records;
    KVBMailboxListing listing;
    const KVBMailboxFormat unix{CKVBUnixFilter::kChunkLimit, false, "VLM105:"};
    EXPECT_EQ(KVBListMailbox(reader, unix, records, listing), 0);
    close(fd);
    std::vector<std::string> listed;
    for (LONG i = 0; i < records.Count(); ++i)
        listed.push_back(
            c.file.substr(records[i].TextOffset, listing.textLengths[static_cast<std::size_t>(i)]));
    EXPECT_EQ(listed, c.messages);
}

const std::string kLongLine(5000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Files, MessageSplitTest,
    ::testing::Values(
        SplitCase{"Eml", "Subject: a\r\n\r\nbody\r\n", {"Subject: a\r\n\r\nbody\r\n"}},
        SplitCase{"EmlWithSeparatorInBody",
                  Cat({"Subject: a\n\nx\n\n", kFromA, "y\n"}),
                  {Cat({"Subject: a\n\nx\n\n", kFromA, "y\n"})}},
        SplitCase{"EmlEndingInEmptyLinesKeepsThem", "Subject: a\n\nx\n\n\n", {"Subject: a\n\nx\n\n\n"}},
        SplitCase{"FromWithoutDateIsNoSeparator", "From a@x\nSubject: a\n", {"From a@x\nSubject: a\n"}},
        SplitCase{"TwoMessages",
                  Cat({kFromA, "Subject: 1\n\none\n\n", kFromB, "Subject: 2\n\ntwo\n"}),
                  {"Subject: 1\n\none\n", "Subject: 2\n\ntwo\n"}},
        SplitCase{"TwoMessagesCrLf",
                  "From a@x Mon Jan  5 10:20:30 2004\r\nSubject: 1\r\n\r\none\r\n\r\n"
                  "From b@x Mon Jan  5 10:20:31 2004\r\nSubject: 2\r\n\r\ntwo\r\n\r\n",
                  {"Subject: 1\r\n\r\none\r\n", "Subject: 2\r\n\r\ntwo\r\n"}},
        // A separator needs no empty line before it, as mbox readers and servers read it.
        SplitCase{"SeparatorInsideParagraph",
                  Cat({kFromA, "Subject: 1\n\nline\n", kFromB, "Subject: 2\n"}),
                  {"Subject: 1\n\nline\n", "Subject: 2\n"}},
        SplitCase{"FromTextLineIsBody",
                  Cat({kFromA, "Subject: 1\n\nFrom here on we meet daily\n"}),
                  {"Subject: 1\n\nFrom here on we meet daily\n"}},
        SplitCase{
            "QuotedFromStaysQuoted",
            Cat({kFromA, "Subject: 1\r\n\r\n>From x\r\n>>From y\r\n>From a@x Mon Jan  5 10:20:30 2004\n"}),
            {"Subject: 1\r\n\r\n>From x\r\n>>From y\r\n>From a@x Mon Jan  5 10:20:30 2004\n"}},
        // A line ends at LF or CR LF, and a CR before those is text: a line of CRs is no empty line, and
        // stays before a separator or at the end of the file, also over two chunks of the line buffer.
        SplitCase{"CrOnlyLineIsText",
                  Cat({kFromA, "S: 1\n\nx\n\r\r\n", kFromB, "S: 2\n"}),
                  {"S: 1\n\nx\n\r\r\n", "S: 2\n"}},
        SplitCase{"CrOnlyLineAtTheEndIsText", "From  Mon Jan 5 2:30 2004\nj\n\r\r\n", {"j\n\r\r\n"}},
        SplitCase{"EmptyLineAfterACrOnlyLineIsTheOnlyOne",
                  Cat({kFromA, "S: 1\n\r\r\n\r\n", kFromB, "S: 2\n\n\r\r\n\r\n"}),
                  {"S: 1\n\r\r\n\r\n", "S: 2\n\n\r\r\n"}},
        SplitCase{"LoneCrIsText", Cat({kFromA, "S: 1\n\nx\r\r"}), {"S: 1\n\nx\r\r"}},
        SplitCase{"LongCrOnlyLineIsText",
                  Cat({kFromA, "S: 1\n\nx\n", std::string(5000, '\r'), "\n", kFromB, "S: 2\n"}),
                  {Cat({"S: 1\n\nx\n", std::string(5000, '\r'), "\n"}), "S: 2\n"}},
        SplitCase{"CrsAfterALongLineAreText",
                  Cat({kFromA, "S: 1\n\nx\n", std::string(4095, 'x'), "\r\r\n", kFromB, "S: 2\n"}),
                  {Cat({"S: 1\n\nx\n", std::string(4095, 'x'), "\r\r\n"}), "S: 2\n"}},
        SplitCase{"NoFinalNewline", Cat({kFromA, "Subject: 1\n\nend"}), {"Subject: 1\n\nend"}},
        SplitCase{"OnlyTheLastEmptyLineSeparates",
                  Cat({kFromA, "S: 1\n\nx\n\n\n\n", kFromB, "S: 2\n\n\n"}),
                  {"S: 1\n\nx\n\n\n", "S: 2\n\n"}},
        SplitCase{"SeparatorAloneMakesNoMessage", std::string(kFromA), {}},
        SplitCase{"SeparatorAfterSeparatorMakesNoMessage", Cat({kFromA, kFromB, "S: 2\n"}), {"S: 2\n"}},
        // Line ends alone are no message, as a separator alone is none.
        SplitCase{"MessageOfOneEmptyLineIsNone", Cat({kFromA, "\n", kFromB, "S: 2\n"}), {"S: 2\n"}},
        SplitCase{"MessageOfEmptyLinesIsNone", Cat({kFromA, "S: 1\n", kFromB, "\r\n\n\r\r\n"}), {"S: 1\n"}},
        // The only empty line of a message ends its header: a message without a body keeps it.
        SplitCase{"MessageWithoutABodyKeepsTheEmptyLineOfItsHeader",
                  Cat({kFromA, "S: 1\n\n", kFromB, "S: 2\r\n\r\n"}),
                  {"S: 1\n\n", "S: 2\r\n\r\n"}},
        SplitCase{"MessageWithoutABodyAndASeparatorLine",
                  Cat({kFromA, "S: 1\n\n\n", kFromB, "\nS: 2\n\n"}),
                  {"S: 1\n\n", "\nS: 2\n"}},
        // Lines longer than the line buffer are read in chunks; a chunk that starts a separator after
        // a long line's first 4095 bytes opens a message, as the store's line buffer reads it.
        SplitCase{"LongLinesStayWhole",
                  Cat({kFromA, "S: 1\n\n", kLongLine, "\n"}),
                  {Cat({"S: 1\n\n", kLongLine, "\n"})}},
        SplitCase{"SeparatorAfterALineBufferIsOne",
                  Cat({kFromA, "S: 1\n\n", std::string(4095, 'y'), kFromB, "S: 2\n"}),
                  {Cat({"S: 1\n\n", std::string(4095, 'y')}), "S: 2\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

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
    const std::string mbox = Cat({kFromA, big, "\n", kFromB, "Subject: small\n\nx\n"});
    std::error_code failure;
    EXPECT_EQ(Read(Write("big.mbox", mbox), failure),
              (std::vector<std::string>{big, "Subject: small\n\nx\n"}));
    EXPECT_FALSE(failure);
    EXPECT_EQ(Read(Write("big.eml", big), failure), std::vector<std::string>{big});
    EXPECT_FALSE(failure);
}

// A file is read as it is, whatever its name, but for an empty one: an empty mailbox, or a message file
// that holds no message.
TEST_F(ReadMessageFileTest, FilesOfNoTextHoldNoMessageButAnEmptyMailbox) {
    const struct {
        const char* name;
        std::string text;
        bool reported;
    } cases[] = {
        {"empty.mbox", "", false},
        {"EMPTY.MBOX", "", false},
        {"empty.eml", "", true},
        {"empty", "", true},
        {"blank.eml", "\r\n\n\r", true},
        {"blank.mbox", "\n\n", true},
        {"separators", Cat({kFromA, "\n", kFromB}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code failure;
        EXPECT_TRUE(Read(Write(c.name, c.text), failure).empty());
        EXPECT_EQ(failure, c.reported ? std::error_code(MessageFileError::NoMessage) : std::error_code());
    }
    std::error_code failure;
    EXPECT_FALSE(Read(Write("letter.mbox", "Subject: a\n"), failure).empty()) << "a message, named or not";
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
