// The POP3 client's text work on its own: the count of a STAT answer and listing lines matched to table
// entries by order.
#include "connectors/pop3/POP3ClientListing.h"

#include <gtest/gtest.h>

namespace {

// Value-initialised entries, so one that the code under test leaves alone keeps an empty uid and a
// size of 0, which the expectations below rely on.
std::vector<KVBPOP3ClientEntry> Entries(std::size_t count) {
    return std::vector<KVBPOP3ClientEntry>(count);
}

TEST(POP3ClientListingTest, CountStartsAtTheFirstDigit) {
    // Text before the first digit is skipped and the number ends at the first non-digit: the
    // second answer gives 12, not 129. Without digits the count is 0, and a number too large for
    // LONG becomes its maximum.
    const std::pair<const char*, LONG> cases[] = {
        {"+OK 3 4021", 3},
        {"+OK maildrop has 12 messages (9 octets)", 12},
        {"+OK", 0},
        {"+OK 99999999999999999999 1", 2147483647},
    };
    for (const auto& [answer, count] : cases)
        EXPECT_EQ(KVBPOP3MessageCount(answer), count) << answer;
}

TEST(POP3ClientListingTest, UidsFillEntriesInLineOrder) {
    struct Case {
        const char* name;
        std::string listing;
        std::vector<std::string> uids;
    };
    // The long line is cut as a whole, number included: "1 " takes 2 of the 255 characters, which
    // leaves 253 for the uid.
    const Case cases[] = {
        {"numbers are not read", "7 aaa\r\n3 bbb", {"aaa", "bbb"}},
        {"a line without a blank fills nothing", "junk\r\n2 bbb", {"bbb", ""}},
        {"the text after the first blank", "1  x y\r\n2 z", {" x y", "z"}},
        {"lines past the table are ignored", "1 a\r\n2 b\r\n3 c", {"a", "b"}},
        {"CR dropped wherever it stands, bare LF ends a line", "1 a\rb\n2 c", {"ab", "c"}},
        {"a long line keeps its first 255 characters",
         "1 " + std::string(300, 'u'),
         {std::string(253, 'u'), ""}},
    };
    for (const Case& c : cases) {
        std::vector<KVBPOP3ClientEntry> entries = Entries(2);
        KVBPOP3FillUids(c.listing, entries);
        EXPECT_EQ(entries[0].uid, c.uids[0]) << c.name;
        EXPECT_EQ(entries[1].uid, c.uids[1]) << c.name;
    }
}

TEST(POP3ClientListingTest, SizesNeedABlankAfterTheFirstCharacter) {
    struct Case {
        const char* name;
        const char* listing;
        LONG first;
        LONG second;
    };
    // A line that starts with a blank uses up no entry, so 200 lands in the first one. "1 x" does
    // use one up, with size 0, so 7 lands in the second.
    const Case cases[] = {
        {"plain", "1 120\r\n2 200", 120, 200},
        {"a blank first fills nothing", " 120\r\n2 200", 200, 0},
        {"no number gives 0", "1 x\r\n2 7", 0, 7},
        {"blanks before the number", "1   55\r\n2 6 extra", 55, 6},
        {"a size beyond LONG saturates", "1 99999999999", 2147483647, 0},
    };
    for (const Case& c : cases) {
        std::vector<KVBPOP3ClientEntry> entries = Entries(2);
        KVBPOP3FillSizes(c.listing, entries);
        EXPECT_EQ(entries[0].size, c.first) << c.name;
        EXPECT_EQ(entries[1].size, c.second) << c.name;
    }
}

TEST(POP3ClientListingTest, PipeliningIsAnyLinesFirstWord) {
    struct Case {
        const char* capabilities;
        bool offered;
    };
    // Case does not matter, but the whole first word must match: a prefix, a suffix or a later
    // place in the line does not count.
    const Case cases[] = {
        {"TOP\r\nPIPELINING\r\nUIDL\r\n", true},
        {"pipelining", true},
        {"PIPELINING extra\r\n", true},
        {"X-PIPELINING\r\nUIDL PIPELINING\r\n", false},
        {"PIPELININGX\r\n", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVBPOP3OffersPipelining(c.capabilities), c.offered) << c.capabilities;
}

} // namespace
