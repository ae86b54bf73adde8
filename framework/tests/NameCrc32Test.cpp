#include "framework/persistence/NameCrc32.h"

#include <gtest/gtest.h>

TEST(NameCrc32, IsTheStandardCrc32OfTheNameBytes) {
    // Expected values from Python's zlib.crc32, as signed 32-bit numbers.
    struct Case {
        const char* name;
        LONG id;
    };
    const Case cases[] = {
        {"", 0},
        {"Name", -32386760},
        {"name", 1579384326},
        {"NAME", 1756795826},
        {"a", -390611389},
        {"ScriptName", -63360403},
        {"CustomString", -938051438},
        {"123456789", -873187034},
        {"The quick brown fox jumps over the lazy dog", 1095738169},
        {"\xe4\xf6\xfc", -1488496286},
        {"Gr\xc3\xbc\xc3\x9f"
         "e",
         -70029199},
        {"\xff", -16777216},
        // Two names with one id.
        {"plumless", 1306201125},
        {"buckeroo", 1306201125},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVBNameCRC32(c.name), c.id) << c.name;
    EXPECT_EQ(KVBNameCRC32(nullptr), 0);
}
