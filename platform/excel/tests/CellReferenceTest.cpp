/*
 * Checks that A1-style text turns into an area of 1-based bounds or is refused, and that areas
 * turn back into text.
 */
#include "platform/excel/CellReference.h"

#include <gtest/gtest.h>

namespace cell_reference_test {
using vlm::excel::Area;

TEST(CellReferenceTest, AreasParseOrAreRefused) {
    struct Case {
        const char* text;
        bool parses;
        Area area;
    };
    // Bounds go first row, first column, last row, last column, so $B$7 is {7, 2, 7, 2}. Swapped
    // corners come out sorted, and B:D spans all 1048576 rows.
    const Case cases[] = {
        {"A1", true, {1, 1, 1, 1}},
        {"$B$7", true, {7, 2, 7, 2}},
        {"c3:a1", true, {1, 1, 3, 3}},
        {"XFD1048576", true, {1048576, 16384, 1048576, 16384}},
        {"B:D", true, {1, 2, 1048576, 4}},
        {"2:5", true, {2, 1, 5, 16384}},
        {"XFE1", false, {}},
        {"A1048577", false, {}},
        {"A0", false, {}},
        {"A0:B2", false, {}},
        {"1A", false, {}},
        {"A1:", false, {}},
        {"A:1", false, {}},
        {"", false, {}},
        {"AAAA1", false, {}},
    };
    for (const Case& c : cases) {
        Area area;
        EXPECT_EQ(vlm::excel::ParseArea(c.text, area), c.parses) << c.text;
        if (c.parses) {
            EXPECT_EQ(area, c.area) << c.text;
        }
    }
    // Column 702 is ZZ, 26 * 26 + 26.
    EXPECT_EQ(vlm::excel::AreaName({1, 27, 3, 702}), "AA1:ZZ3");
    EXPECT_EQ(vlm::excel::AbsoluteAreaName({5, 16384, 5, 16384}), "$XFD$5");
}

} // namespace cell_reference_test
