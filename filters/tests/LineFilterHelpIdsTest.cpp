/*
 * Checks the help data of five filter property pages: the topic file and the table that ties
 * control numbers to help numbers. The test constructs each page directly and queries it without
 * opening a window. Pairs turns the page's raw table into a vector, so one comparison covers its
 * values, order and length.
 */
#include "filters/LineFilterPages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Flattens the table up to the first zero control number; map must not be null and must have that
// terminator, or the loop reads past its end.
std::vector<DWORD> Pairs(const DWORD* map) {
    std::vector<DWORD> pairs;
    for (; map[0] != 0; map += 2)
        pairs.insert(pairs.end(), {map[0], map[1]});
    EXPECT_EQ(map[1], 0u) << "the table ends with a pair of zeros";
    return pairs;
}

// Every page's help topic and control help table; the three shared boxes and the Subject page's edit
// borrow the help of dialogs 201, 206 and 239.
TEST(LineFilterPages, HelpTopicsAndControlHelpIds) {
    // The low word of each help number repeats its control number: 0x80FC0128 ends in 0x0128,
    // which is 296.
    const struct Case {
        std::unique_ptr<CKVBPropertyPage> page;
        const char* topic;
        std::vector<DWORD> pairs;
    } cases[] = {
        {std::make_unique<CKVBSubjectFilterConfigDialog>(),
         "html/SubjectFilter.htm",
         {296, 0x80FC0128, 266, 0x80EF010A, 297, 0x80FC0129, 207, 0x80C900CF, 215, 0x80C900D7, 216,
          0x80CE00D8}},
        {std::make_unique<CKVBEmailFilterConfigDialog>(),
         "html/SenderEmailFilter.htm",
         {293, 0x80FB0125, 294, 0x80FB0126, 295, 0x80FB0127, 207, 0x80C900CF, 215, 0x80C900D7, 216,
          0x80CE00D8}},
        {std::make_unique<CKVBSenderNameFilterConfigDialog>(),
         "html/SenderNameFilter.htm",
         {290, 0x80FA0122, 291, 0x80FA0123, 292, 0x80FA0124, 207, 0x80C900CF, 215, 0x80C900D7, 216,
          0x80CE00D8}},
        {std::make_unique<CKVBRecipientEmailFilterConfigDialog>(),
         "html/RecipientEmailFilter.htm",
         {303, 0x80FD012F, 304, 0x80FD0130, 305, 0x80FD0131, 207, 0x80C900CF, 215, 0x80C900D7, 216,
          0x80CE00D8}},
        {std::make_unique<CKVBRecipientNameFilterConfigDialog>(),
         "html/RecipientNameFilter.htm",
         {306, 0x80FE0132, 307, 0x80FE0133, 308, 0x80FE0134, 207, 0x80C900CF, 215, 0x80C900D7, 216,
          0x80CE00D8}},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.page->GetHelpPage(), c.topic);
        EXPECT_EQ(Pairs(c.page->GetHelpIdMap()), c.pairs) << c.topic;
    }
}

} // namespace
