/*
 * Checks that a command id is its group's base plus the number's two decimal digits written as
 * hexadecimal digits, over a table at run time and once at compile time.
 */
#include "framework/layers/CommandIds.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandIds, GroupThenTheNumberInTwoDecimalDigits) {
    struct Case {
        KVBCommandGroup group;
        int number;
        LONG id;
    };
    using G = KVBCommandGroup;
    // Processor 10 gives 0x2210, not 0x220A. The plain decimals 9988 and 10245 are 0x2704 and
    // 0x2805.
    const Case cases[] = {
        {G::Filters, 0, 0x2000},
        {G::Filters, 9, 0x2009},
        {G::Parsers, 1, 0x2101},
        {G::Processors, 9, 0x2209},
        {G::Processors, 10, 0x2210}, // the one after 0x2209
        {G::Processors, 19, 0x2219},
        {G::Processors, 20, 0x2220}, // the condition group
        {G::ExternalComponents, 4, 0x2304},
        {G::Actors, 0, 0x2400},
        {G::Conditions, 2, 0x2502},
        {G::Helpers, 0, 0x2600},
        {G::Iterators, 4, 9988},
        {G::Modifiers, 5, 10245},
        {G::Automation, 99, 0x2999},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVBCommandId(c.group, c.number), c.id) << std::hex << c.id;
    static_assert(KVBCommandId(KVBCommandGroup::Filters, 0) == 0x2000, "usable as a template argument");
}

} // namespace
