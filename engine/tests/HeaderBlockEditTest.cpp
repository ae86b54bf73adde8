// The header block kept as read and edited field by field in place.
#include "engine/HeaderBlockEdit.h"

#include <gtest/gtest.h>

namespace {

using vlm::EditHeaderBlock;
using vlm::HeaderBlockAsRead;
using vlm::HeaderFieldChange;

// The empty line itself is left out of the block: "A: 1\r\nB:\r\n\r\nbody" gives "A: 1\r\nB:\r\n",
// and a message that starts with an empty line gives an empty block. A line holding just a blank,
// such as " \r\n" after a folded field, does not count as empty, so the fields behind it still
// belong to the block.
TEST(HeaderBlockAsRead, EndsAtTheFirstEmptyLineAndKeepsEveryByteBeforeIt) {
    const struct {
        const char* what;
        std::string message;
        std::string block;
    } cases[] = {
        {"CR LF lines", "A: 1\r\nB:\r\n\r\nbody\r\n\r\nmore", "A: 1\r\nB:\r\n"},
        {"LF lines", "A: 1\nB: 2\n\nbody", "A: 1\nB: 2\n"},
        {"lone CR lines", "A: 1\rB: 2\r\rbody", "A: 1\rB: 2\r"},
        {"a leading envelope line", "From a@b.c Mon Jan  1 00:00:00 2024\r\nA: 1\r\n\r\nx",
         "From a@b.c Mon Jan  1 00:00:00 2024\r\nA: 1\r\n"},
        {"a folded field", "A: 1\r\n\t2\r\n \r\nB: 3\r\n\r\n", "A: 1\r\n\t2\r\n \r\nB: 3\r\n"},
        {"CRs before a LF stay in the line", "A: 1\r\r\n\r\nx", "A: 1\r\r\n"},
        {"no empty line: all of it, the last line ended", "A: 1\r\nB: 2", "A: 1\r\nB: 2\r\n"},
        {"no empty line, the last line ended already", "A: 1\r\n", "A: 1\r\n"},
        {"no header at all", "\r\nbody", ""},
        {"nothing", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HeaderBlockAsRead(c.message), c.block) << c.what;
}

// One change carries the values of all occurrences of its field, joined by "\r\n\n", and they are
// matched to the standing lines by position and without regard to case. An occurrence whose value
// is equal stays as it was read, one that differs is written again under the spelling it had, and
// surplus ones on either side are dropped or added.
TEST(EditHeaderBlock, WritesOnlyTheChangedFieldsWhereTheyStand) {
    // Received stands three times in three spellings, once folded, and the two X-Empty lines
    // differ just in a trailing blank. A rewrite of a line that should have been left alone would
    // therefore show in the comparison.
    const std::string block = "From a@b.c Mon Jan  1 00:00:00 2024\r\n"
                              "Received: from one\r\n\tby two\r\n"
                              "Subject: Report\r\n"
                              "X-Empty:\r\n"
                              "RECEIVED: from three\r\n"
                              "X-Empty: \r\n"
                              "x-priority: 3\r\n"
                              "received: from four\r\n";
    const struct {
        const char* what;
        // A value of nullopt removes the field, while an empty string keeps it as a name and a
        // colon.
        std::vector<HeaderFieldChange> changes;
        std::string edited;
    } cases[] = {
        {"no change", {}, block},
        {"a field whose occurrences all stayed",
         {{"Received", "from one\r\n\tby two\r\n\nfrom three\r\n\nfrom four"}},
         block},
        {"one field in place, its spelling kept",
         {{"X-Priority", "1"}},
         "From a@b.c Mon Jan  1 00:00:00 2024\r\nReceived: from one\r\n\tby two\r\nSubject: Report\r\n"
         "X-Empty:\r\nRECEIVED: from three\r\nX-Empty: \r\nx-priority: 1\r\nreceived: from four\r\n"},
        {"a marked Subject, folded lines around it untouched",
         {{"Subject", "[list] Report"}},
         "From a@b.c Mon Jan  1 00:00:00 2024\r\nReceived: from one\r\n\tby two\r\nSubject: [list] Report\r\n"
         "X-Empty:\r\nRECEIVED: from three\r\nX-Empty: \r\nx-priority: 3\r\nreceived: from four\r\n"},
        {"one occurrence changed, the others kept byte for byte",
         {{"received", "from one\r\n\tby two\r\n\nfrom 3\r\n\nfrom four"}},
         "From a@b.c Mon Jan  1 00:00:00 2024\r\nReceived: from one\r\n\tby two\r\nSubject: Report\r\n"
         "X-Empty:\r\nRECEIVED: from 3\r\nX-Empty: \r\nx-priority: 3\r\nreceived: from four\r\n"},
        {"fewer occurrences: the later ones go",
         {{"Received", "only"}},
         "From a@b.c Mon Jan  1 00:00:00 2024\r\nReceived: only\r\nSubject: Report\r\n"
         "X-Empty:\r\nX-Empty: \r\nx-priority: 3\r\n"},
        {"more occurrences: they follow the last one",
         {{"Subject", "Report\r\n\nSecond\r\n\nThird"}},
         "From a@b.c Mon Jan  1 00:00:00 2024\r\nReceived: from one\r\n\tby two\r\nSubject: Report\r\n"
         "Subject: Second\r\nSubject: Third\r\nX-Empty:\r\nRECEIVED: from three\r\nX-Empty: \r\n"
         "x-priority: 3\r\nreceived: from four\r\n"},
        {"a new field ends the block in its own spelling",
         {{"X-New", "yes"}, {"x-other", ""}},
         block + "X-New: yes\r\nx-other:\r\n"},
        {"a removed field goes everywhere",
         {{"X-EMPTY", std::nullopt}},
         "From a@b.c Mon Jan  1 00:00:00 2024\r\nReceived: from one\r\n\tby two\r\nSubject: Report\r\n"
         "RECEIVED: from three\r\nx-priority: 3\r\nreceived: from four\r\n"},
        {"an empty field written again has no blank",
         {{"Subject", ""}},
         "From a@b.c Mon Jan  1 00:00:00 2024\r\nReceived: from one\r\n\tby two\r\nSubject:\r\n"
         "X-Empty:\r\nRECEIVED: from three\r\nX-Empty: \r\nx-priority: 3\r\nreceived: from four\r\n"},
    };
    // Every row edits the same constant block, so no row depends on the one before it.
    for (const auto& c : cases)
        EXPECT_EQ(EditHeaderBlock(block, c.changes), c.edited) << c.what;
}

TEST(EditHeaderBlock, KeepsTheLineBreaksOfTheBlock) {
    // The value lists 1, 4 and 5. The first A already is 1 and stays, the second goes from 3 to 4,
    // and 5 has no line yet, so it follows the last A. The new lines end in LF as the block's do,
    // although the value itself is joined with CR LF.
    EXPECT_EQ(EditHeaderBlock("A: 1\nB: 2\nA: 3\n", {{"a", "1\r\n\n4\r\n\n5"}}), "A: 1\nB: 2\nA: 4\nA: 5\n");
    EXPECT_EQ(EditHeaderBlock("A: 1\rB: 2\r", {{"B", "3"}}), "A: 1\rB: 3\r");
    // B is written with CR LF; the additional CR of the line before it is not taken for part of
    // the block's line break.
    EXPECT_EQ(EditHeaderBlock("A: 1\r\r\nB: 2\r\n", {{"B", "3"}}), "A: 1\r\r\nB: 3\r\n")
        << "CRs before a LF stay in the line";
    // There is no line break to copy here, so CR LF is used.
    EXPECT_EQ(EditHeaderBlock("A: 1", {{"A", "2"}}), "A: 2\r\n") << "a last line without its line break";
}

TEST(EditHeaderBlock, LeavesLinesThatAreNoFieldAlone) {
    // Neither of the first two lines has a colon. The change to From thus finds no occurrence and
    // adds a field at the end, instead of touching the envelope line that begins with the same
    // word.
    const std::string block = "From x Mon\r\nnot a field\r\nA: 1\r\n";
    EXPECT_EQ(EditHeaderBlock(block, {{"From", "z"}, {"A", "2"}}),
              "From x Mon\r\nnot a field\r\nA: 2\r\nFrom: z\r\n");
}

// No time is measured. A scan that starts again at each of the 262144 CRs would need some 34
// thousand million steps, which shows as a test that hardly ends.
TEST(EditHeaderBlock, CostsGrowLinearlyWithHostileBlocks) {
    // A long run of CRs before a LF, and many occurrences of one field.
    std::string block = "A: " + std::string(1 << 18, '\r') + "\n";
    for (int i = 0; i < 20000; ++i)
        block += "R: x\r\n";
    const std::string edited = EditHeaderBlock(block, {{"A", "1"}});
    // The first line was "A: ", the run of CRs and a LF. It becomes "A: 1\r\n", which loses the
    // 2^18 CRs and gains the digit and one CR, hence the 2.
    EXPECT_EQ(edited.size(), block.size() - (1 << 18) + 2);
    EXPECT_EQ(HeaderBlockAsRead(block + "\r\nbody"), block);
}

} // namespace
