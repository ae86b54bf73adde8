/*
 * Writes index trees into an image and checks that DbxIndexTree lists their values in order or
 * refuses the tree with the right message. The constructor does the walking and checking, so
 * damaged trees throw there, while GetValue only checks its index. Builders that link nodes both
 * ways reserve positions first, because a child names its parent and the parent names the child.
 */
#include "framework/dbx/DbxIndexTree.h"
#include "framework/dbx/DbxException.h"
#include "framework/dbx/DbxHeader.h"
#include "framework/tests/DbxErrorText.h"
#include "framework/tests/DbxWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
// The count is asserted first so that the loop stays inside the tree. A failed ASSERT leaves only
// this helper, and the calling test goes on. The two bad indexes are the first one behind the end
// and the largest possible.
void ExpectValues(const DbxIndexTree& tree, const std::vector<DWORD>& values, const std::string& name) {
    ASSERT_EQ(tree.GetCount(), values.size()) << name;
    for (DWORD i = 0; i < values.size(); ++i)
        ASSERT_EQ(tree.GetValue(i), values[i]) << name << ", value " << i;
    EXPECT_EQ(DbxErrorText([&] { tree.GetValue(DWORD(values.size())); }), "Wrong index") << name;
    EXPECT_EQ(DbxErrorText([&] { tree.GetValue(0xFFFFFFFF); }), "Wrong index") << name;
}

TEST(DbxIndexTreeTest, ListsValuesInTreeOrder) {
    struct Case {
        const char* name;
        std::size_t count;
        unsigned perNode;
    };
    // 51 is the most entries a node may hold, so 51 values fill the root and 52 force a second
    // node. One value per node turns 1000 values into at least 1000 nodes.
    const Case cases[] = {
        {"empty root", 0, 51},
        {"one value", 1, 51},
        {"full root", 51, 51},
        {"two levels", 52, 51},
        {"two levels, every child", 10, 3},
        {"three levels", 200, 3},
        {"many levels", 1000, 1},
    };
    for (const Case& c : cases) {
        DbxImage image(DbxHeader::kMessageFileKind);
        std::vector<DWORD> values = DbxTestValues(c.count);
        DWORD root = image.AppendTree(values, c.perNode);
        auto in = image.Stream();
        DbxIndexTree tree(in, root, DWORD(c.count));
        EXPECT_EQ(tree.GetRoot(), root);
        ExpectValues(tree, values, c.name);
    }
}

TEST(DbxIndexTreeTest, EntriesWithoutValueOnlyCarryTheirChild) {
    DbxImage image(DbxHeader::kMessageFileKind);
    DWORD root = image.ReserveNode();
    DWORD left = image.AppendNode({.parent = root, .entries = {{0x100}, {0x200}}});
    DWORD child = image.AppendNode({.parent = root, .entries = {{0x400}}});
    // The left child comes first and gives 0x100 and 0x200. The entry with value 0 adds nothing
    // itself, but its child gives 0x400 before the next entry's 0x500, so the count is 4 and not
    // 5.
    image.WriteNode(root, {.leftChild = left, .leftCount = 2, .entries = {{0, child, 1}, {0x500}}});
    auto in = image.Stream();
    DbxIndexTree tree(in, root, 4);
    ExpectValues(tree, {0x100, 0x200, 0x400, 0x500}, "value-less entry");
}

// Recursion would need one stack frame per node here, 20000 in all.
TEST(DbxIndexTreeTest, DeepTreesAreWalkedWithoutExhaustingTheStack) {
    // A chain of left children, each node holding one value: the deepest value comes first.
    constexpr DWORD kDepth = 20000;
    DbxImage image(DbxHeader::kMessageFileKind);
    std::vector<DWORD> positions;
    for (DWORD i = 0; i < kDepth; ++i)
        positions.push_back(image.ReserveNode());
    std::vector<DWORD> expected;
    for (DWORD i = 0; i < kDepth; ++i) {
        DbxTestNode node;
        node.parent = i ? positions[i - 1] : 0;
        node.leftChild = i + 1 < kDepth ? positions[i + 1] : 0;
        // Counts the values below this node: 19999 at the root, 0 at the last node. A wrong number
        // here would make the tree itself damaged.
        node.leftCount = kDepth - 1 - i;
        node.entries = {{0x1000 + i}};
        image.WriteNode(positions[i], node);
        // Inserting at the front reverses the order, because a left child's values precede the
        // node's own: the root's 0x1000 ends up last.
        expected.insert(expected.begin(), 0x1000 + i);
    }
    auto in = image.Stream();
    DbxIndexTree tree(in, positions[0], kDepth);
    ExpectValues(tree, expected, "deep chain");
}

TEST(DbxIndexTreeTest, DamagedTreesThrow) {
    // What a builder hands to the constructor: where the tree starts and how many values it is
    // said to hold.
    struct Built {
        DWORD root;
        DWORD count;
    };
    struct Case {
        const char* name;
        std::function<Built(DbxImage&)> build;
        const char* error;
    };
    const Case cases[] = {
        {"root beyond the file",
         [](DbxImage& image) {
             // The position equals the file size, so there is not a single byte to read.
             return Built{DWORD(image.Bytes().size()), 0};
         },
         "Error reading node from file"},
        {"node cut short",
         [](DbxImage& image) {
             DWORD root = image.AppendNode({.entries = {{0x100}}});
             image.Bytes().pop_back();
             return Built{root, 1};
         },
         "Error reading node from file"},
        {"marker is the position minus 1",
         [](DbxImage& image) {
             // A new node lands at the current end of the image, so its position is known before
             // it is appended.
             DWORD at = DWORD(image.Bytes().size());
             return Built{image.AppendNode({.entries = {{0x100}}, .marker = at - 1}), 1};
         },
         "Wrong object marker"},
        {"root names a parent",
         [](DbxImage& image) {
             return Built{image.AppendNode({.parent = 0x40, .entries = {{0x100}}}), 1};
         },
         "Wrong parent"},
        {"child names another parent",
         [](DbxImage& image) {
             // The child is written before its parent and names 0x40, which is not where the
             // parent ends up.
             DWORD child = image.AppendNode({.parent = 0x40, .entries = {{0x100}}});
             return Built{image.AppendNode({.leftChild = child, .leftCount = 1, .entries = {{0x200}}}), 2};
         },
         "Wrong parent"},
        {"chain that loops back to the root",
         [](DbxImage& image) {
             // The child points back to the root. The expected text shows that the second visit is
             // refused before the parent check, which would otherwise complain about the root's
             // parent 0.
             DWORD root = image.ReserveNode();
             DWORD child = image.AppendNode({.leftChild = root, .parent = root, .leftCount = 1});
             image.WriteNode(root, {.leftChild = child, .leftCount = 1});
             return Built{root, 1};
         },
         "Error reading node from file"},
        {"two entries share a child",
         [](DbxImage& image) {
             // Parent, marker and the total of 2 all fit, so only the repeated visit can be the
             // reason for the error.
             DWORD root = image.ReserveNode();
             DWORD child = image.AppendNode({.parent = root, .entries = {{0x100}}});
             image.WriteNode(root, {.entries = {{0, child, 1}, {0, child, 1}}});
             return Built{root, 2};
         },
         "Error reading node from file"},
        {"left child is also an entry's child",
         [](DbxImage& image) {
             // Again the total fits: 1 on the left, 1 in the entry and 1 below it make 3.
             DWORD root = image.ReserveNode();
             DWORD child = image.AppendNode({.parent = root, .entries = {{0x100}}});
             image.WriteNode(root, {.leftChild = child, .leftCount = 1, .entries = {{0x200, child, 1}}});
             return Built{root, 3};
         },
         "Error reading node from file"},
        {"52 entries",
         [](DbxImage& image) {
             // Only the stored entry count is raised to 52, one above the limit.
             return Built{image.AppendNode({.entries = {{0x100}}, .entryCount = 52}), 1};
         },
         "Wrong value for entries"},
        {"one value more than the count",
         [](DbxImage& image) {
             return Built{image.AppendTree(DbxTestValues(5), 51), 4};
         },
         "To many values"},
        {"a subtree counted beyond the end",
         [](DbxImage& image) {
             // Ten values against a count of 9, spread over several nodes: the excess shows in a
             // child's stated count, hence a different message from the single-node case above.
             return Built{image.AppendTree(DbxTestValues(10), 3), 9};
         },
         "To many values to read"},
        {"one value fewer than the count",
         [](DbxImage& image) {
             return Built{image.AppendTree(DbxTestValues(5), 51), 6};
         },
         "Wrong number of values found"},
        {"left count above what the left child holds",
         [](DbxImage& image) {
             // The stated numbers add up to 3, but the child holds one value instead of two, so
             // only 2 are found at the end.
             DWORD root = image.ReserveNode();
             DWORD child = image.AppendNode({.parent = root, .entries = {{0x100}}});
             image.WriteNode(root, {.leftChild = child, .leftCount = 2, .entries = {{0x200}}});
             return Built{root, 3};
         },
         "Wrong number of values found"},
        {"count larger than the file could hold",
         [](DbxImage& image) {
             // Too few values normally give "Wrong number of values found". The other message here
             // shows that an impossible count is refused before the walk is finished.
             return Built{image.AppendTree(DbxTestValues(3), 51), 0xFFFFFFFF};
         },
         "To many values to read"},
    };
    for (const Case& c : cases) {
        DbxImage image(DbxHeader::kMessageFileKind);
        Built built = c.build(image);
        auto in = image.Stream();
        EXPECT_EQ(DbxErrorText([&] { DbxIndexTree tree(in, built.root, built.count); }), c.error) << c.name;
    }
}
} // namespace
