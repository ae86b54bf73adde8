// The values the component reference gives numbered settings, as the loader judges a rule set's by them.
#include "host/rules/NumberedSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vlm::host::AmongValues;
using vlm::host::NumberedSettingValues;

// The class, the custom flag and the name together choose the list, and an empty text means that
// none is known. Source alone has three different lists here, so a lookup by name would mix them
// up. The second case shows that the name is matched in any case.
TEST(NumberedSettings, TheReferenceGivesEachClassItsOwnValues) {
    const struct Case {
        const char* classId;
        bool custom;
        const char* name;
        const char* values;
    } cases[] = {
        {"{6B2C6A7D-3C26-4B5B-8157-0D3D5554C891}", false, "Source", "0-7, 10-13"}, // Line Parser
        {"{6B2C6A7D-3C26-4B5B-8157-0D3D5554C891}", false, "source", "0-7, 10-13"},
        {"{A6EDF410-DA9E-4846-9C80-CB524C2AB844}", false, "Source", "0-2"}, // Date Parser
        {"{EAAF1C6E-D23B-46BA-AB93-184998531EB9}", false, "Source", "0-7"}, // Simple Condition
        {"{6B2C6A7D-3C26-4B5B-8157-0D3D5554C891}", true, "Source", ""},     // not a custom one
        {"{D5970DDF-842A-4F5B-84A7-8E809D4FF38E}", false, "Source", ""},    // kept, not read
        {"{6B2C6A7D-3C26-4B5B-8157-0D3D5554C891}", false, "Name", ""},
        {"{00000000-0000-0000-0000-0000000000AB}", false, "Source", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberedSettingValues(c.classId, c.custom, c.name), c.values) << c.classId << " " << c.name;
}

// Both ends of a range belong to it: with "0-7, 10-13" the numbers 7 and 10 are taken, while 8 and
// 9 fall in the gap. An empty list takes no number, not even 0.
TEST(NumberedSettings, ValuesAreNumbersAndRanges) {
    const struct Case {
        const char* values;
        // 64 bits keep 4294967295 and -1 apart, which would share one pattern in 32 bits; both
        // must be refused.
        std::int64_t number;
        bool among;
    } cases[] = {
        {"0-7, 10-13", 0, true},
        {"0-7, 10-13", 7, true},
        {"0-7, 10-13", 8, false},
        {"0-7, 10-13", 9, false},
        {"0-7, 10-13", 10, true},
        {"0-7, 10-13", 13, true},
        {"0-7, 10-13", 14, false},
        {"0-7, 10-13", -1, false},
        {"0-7, 10-13", 4294967295, false},
        {"0-2", 2, true},
        {"0, 4, 9", 4, true},
        {"0, 4, 9", 5, false},
        {"", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AmongValues(c.values, c.number), c.among) << c.values << " " << c.number;
}

} // namespace
