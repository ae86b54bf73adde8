/*
 * Checks the byte block in which a tree of string keys and ULONG values is saved to a stream and
 * loaded back. Save writes a header of two little-endian numbers, the block length and the size of
 * the largest item, then the records from the root down. Load drops the old entries and rebuilds
 * the tree from the current stream position. Both return 1 for success and 0 for failure.
 */
#include "framework/text/StringToULong.h"
#include "framework/tests/TreeTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {
using Records = std::vector<std::pair<std::string, ULONG>>;

Records Entries(const tStringToULong& tree) {
    Records entries;
    for (const tBalTree::Node* n = tree.First(); n; n = tBalTree::Next(n))
        entries.emplace_back(static_cast<const char*>(n->key), static_cast<ULONG>(n->value));
    return entries;
}

std::string SaveToString(tStringToULong& tree) {
    std::ostringstream out;
    EXPECT_EQ(tree.Save(&out), 1);
    return out.str();
}

// The length includes the 8 header bytes: three records of a 2-byte key and a 4-byte value give 8
// + 18 = 26, or 0x1A. The second number is the larger of the longest key with its terminator and
// the 4 value bytes, so it is 9 for "abcdefgh" but 4 for an empty key. A node comes before its
// children, and the right child before the left.
TEST(StringToULongTest, SavesLengthLargestRecordAndPreOrderRecords) {
    const struct {
        const char* name;
        Records inserts;
        std::string bytes;
    } cases[] = {
        {"empty",
         {},
         "\x08\0\0\0"
         "\0\0\0\0"s},
        {"root, then right, then left",
         {{"b", 2}, {"a", 1}, {"c", 3}},
         "\x1A\0\0\0"
         "\x04\0\0\0"
         "b\0"
         "\x02\0\0\0"
         "c\0"
         "\x03\0\0\0"
         "a\0"
         "\x01\0\0\0"s},
        {"long key",
         {{"abcdefgh", 0x01020304}},
         "\x15\0\0\0"
         "\x09\0\0\0"
         "abcdefgh\0"
         "\x04\x03\x02\x01"s},
        {"empty key",
         {{"", 0xFFFFFFFF}},
         "\x0D\0\0\0"
         "\x04\0\0\0"
         "\0"
         "\xFF\xFF\xFF\xFF"s},
    };
    for (const auto& c : cases) {
        tStringToULong tree;
        for (const auto& [key, value] : c.inserts)
            tree.Insert(key.c_str(), value);
        std::stringstream out;
        out << "XY";
        ASSERT_EQ(tree.Save(&out), 1) << c.name;
        out << "Z";
        EXPECT_EQ(out.str(), "XY" + c.bytes + "Z") << c.name;

        tStringToULong loaded;
        loaded.Insert("stale", 9);
        std::istringstream in(c.bytes);
        ASSERT_EQ(loaded.Load(&in), 1) << c.name;
        EXPECT_EQ(treetest::Shape(loaded.Root()), treetest::Shape(tree.Root())) << c.name;
        EXPECT_EQ(Entries(loaded), Entries(tree)) << c.name;
    }
}

TEST(StringToULongTest, RoundTripKeepsKeysValuesAndShape) {
    // A fixed seed repeats the same inserts and removals in each run.
    std::mt19937 random(11);
    tStringToULong tree;
    for (int i = 0; i < 500; ++i)
        tree.Insert(("key" + std::to_string(random() % 100000)).c_str(), random());
    for (int i = 0; i < 100; ++i)
        if (tBalTree::Node* node = tree.FindNode(("key" + std::to_string(random() % 100000)).c_str()))
            tree.RemoveNode(node);
    const std::string saved = SaveToString(tree);

    tStringToULong loaded;
    std::istringstream in(saved);
    ASSERT_EQ(loaded.Load(&in), 1);
    EXPECT_EQ(treetest::Shape(loaded.Root()), treetest::Shape(tree.Root()));
    EXPECT_EQ(Entries(loaded), Entries(tree));
    EXPECT_TRUE(treetest::IsBalanced(loaded));
    EXPECT_EQ(SaveToString(loaded), saved);
}

// Load starts where the stream stands, here after the 6 bytes of PREFIX, and stops at the block's
// length, so a reader can go on with what follows.
TEST(StringToULongTest, LoadReadsOnlyItsBlock) {
    const std::string block = treetest::NumberBlock({{"m", 1}, {"z", 2}, {"a", 3}});
    std::istringstream in("PREFIX" + block + "TAIL");
    in.seekg(6);
    tStringToULong tree;
    ASSERT_EQ(tree.Load(&in), 1);
    EXPECT_EQ(Entries(tree), (Records{{"a", 3}, {"m", 1}, {"z", 2}}));
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "TAIL");
}

// A block length of 14 covers the header and one 6-byte record, so the load ends there with
// success. A stream that ends between records also succeeds, but one that ends inside a key or
// value fails. A key of 5 bytes with its terminator breaks a largest size of 4. Records read
// before the failure stay in the tree; the stale entry goes even when the header is cut short.
TEST(StringToULongTest, BrokenBlocksFailAndKeepWhatWasRead) {
    const std::string record = "x\0"s + treetest::LittleEndian32(7);
    const auto header = [](uint32_t length, uint32_t largest) {
        return treetest::LittleEndian32(length) + treetest::LittleEndian32(largest);
    };
    const struct {
        const char* name;
        std::string bytes;
        int result;
        Records kept;
    } cases[] = {
        {"truncated header", "\x08\0\0\0"s, 0, {}},
        {"no stream bytes", "", 0, {}},
        {"key longer than the largest record",
         header(32, 4) + record + "abcd\0"s + treetest::LittleEndian32(1),
         0,
         {{"x", 7}}},
        {"key without a terminator", header(16, 4) + record + "ab", 0, {{"x", 7}}},
        {"largest record too small for a value", header(14, 2) + record, 0, {}},
        {"truncated value", header(14, 4) + "x\0\x07\0"s, 0, {}},
        {"block shorter than its records", header(14, 4) + record + record, 1, {{"x", 7}}},
        {"block longer than the stream", header(100, 4) + record, 1, {{"x", 7}}},
        {"length below the header", header(0, 0), 1, {}},
    };
    for (const auto& c : cases) {
        tStringToULong tree;
        tree.Insert("stale", 1);
        std::istringstream in(c.bytes);
        EXPECT_EQ(tree.Load(&in), c.result) << c.name;
        EXPECT_EQ(Entries(tree), c.kept) << c.name;
        EXPECT_EQ(tree.Threshold(), tBalTree::kDefaultThreshold) << c.name;
    }
}

TEST(StringToULongTest, MissingOrBrokenStreamsFail) {
    tStringToULong tree;
    tree.Insert("a", 1);
    EXPECT_EQ(tree.Save(nullptr), 0);
    EXPECT_EQ(tree.Load(nullptr), 0);

    std::ostringstream bad;
    bad.setstate(std::ios::badbit);
    EXPECT_EQ(tree.Save(&bad), 0);
}
} // namespace
