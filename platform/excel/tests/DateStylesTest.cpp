/*
 * Checks how number formats are recognised as dates, first from a format code alone, then from a
 * styles part that links cell styles to such codes.
 */
#include "platform/excel/DateStyles.h"

#include <gtest/gtest.h>

namespace date_styles_test {

TEST(DateStylesTest, FormatCodesThatShowDatesOrTimes) {
    // A d, m, y, h or s counts only as a live format letter: quoted "days", escaped \d and the
    // colour [Red] are not dates, while the bracketed hours in [h] are.
    const std::pair<const char*, bool> cases[] = {
        {"yyyy-mm-dd", true}, {"h:mm AM/PM", true}, {"[h]:mm:ss", true},        {"[$-409]d-mmm-yy", true},
        {"General", false},   {"0.00", false},      {"#,##0 \"days\"", false},  {"[Red]0.00", false},
        {"0.00E+00", false},  {"\\d0", false},      {"0;[Red]-0;\"d\"", false}, {"_(* #,##0_)", false},
    };
    for (const auto& [code, isDate] : cases)
        EXPECT_EQ(vlm::excel::IsDateFormatCode(code), isDate) << code;
}

TEST(DateStylesTest, StylesPartMapsCellStylesToDates) {
    const std::string styles = "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"
                               "<numFmt numFmtId=\"165\" formatCode=\"0.000\"/></numFmts>"
                               "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf "
                               "numFmtId=\"165\"/></cellXfs>"
                               "</styleSheet>";
    // A style index is the position of its xf in cellXfs: index 2 uses format 164, dd/mm/yyyy.
    const vlm::excel::DateStyles dates = vlm::excel::DateStyles::FromStylesPart(styles);
    EXPECT_FALSE(dates.IsDate(0));
    EXPECT_TRUE(dates.IsDate(1));
    EXPECT_TRUE(dates.IsDate(2));
    EXPECT_FALSE(dates.IsDate(3));
    // An index past the four xf entries is no date.
    EXPECT_FALSE(dates.IsDate(99));
    EXPECT_FALSE(vlm::excel::DateStyles::FromStylesPart("not xml").IsDate(0));
}

} // namespace date_styles_test
