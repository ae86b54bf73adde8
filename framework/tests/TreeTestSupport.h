// Support for tests of trees keyed by C strings: structural checks and hand-built stream blocks.
#pragma once

#include "framework/text/BalTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace treetest {
using Node = tBalTree::Node;

struct Walk {
    const tBalTree& tree;
    std::string unbalanced; // the first node whose subtree sizes differ by more than the tree allows
    bool perfect = true;    // every subtree has its node of rank n / 2 at the root
    std::string problem;
};

inline int CheckSubtree(const Node* node, const Node* parent, Walk& walk) {
    if (!node)
        return 0;
    if (node->parent != parent)
        walk.problem = "wrong parent at " + std::string(static_cast<const char*>(node->key));
    const int left = CheckSubtree(node->left, node, walk);
    const int right = CheckSubtree(node->right, node, walk);
    if (left != node->leftCount || right != node->rightCount)
        walk.problem = "wrong count at " + std::string(static_cast<const char*>(node->key));
    const int size = left + right + 1;
    if (walk.unbalanced.empty() && std::abs(left - right) > walk.tree.AllowedDifference(size))
        walk.unbalanced = static_cast<const char*>(node->key) + (" holds " + std::to_string(left)) + " and " +
                          std::to_string(right) + " nodes below it";
    if (size > 2 && left != size / 2)
        walk.perfect = false;
    return size;
}

// Links and counts agree, keys ascend in order, and no node's subtree sizes differ by more than
// the tree allows; with `perfect`, every subtree is also in perfect balance.
inline ::testing::AssertionResult IsBalanced(const tBalTree& tree, bool perfect = false) {
    Walk walk{tree, {}, true, {}};
    const int size = CheckSubtree(tree.Root(), nullptr, walk);
    if (!walk.problem.empty())
        return ::testing::AssertionFailure() << walk.problem;
    if (size != tree.Count())
        return ::testing::AssertionFailure() << "count " << tree.Count() << " but " << size << " nodes";
    const char* previous = nullptr;
    for (const Node* n = tree.First(); n; n = tBalTree::Next(n)) {
        const char* key = static_cast<const char*>(n->key);
        if (previous && std::strcmp(previous, key) >= 0)
            return ::testing::AssertionFailure() << "\"" << key << "\" follows \"" << previous << "\"";
        previous = key;
    }
    if (!walk.unbalanced.empty())
        return ::testing::AssertionFailure() << walk.unbalanced;
    if (perfect && !walk.perfect)
        return ::testing::AssertionFailure() << "not in perfect balance";
    return ::testing::AssertionSuccess();
}

inline int Height(const Node* node) {
    return node ? 1 + std::max(Height(node->left), Height(node->right)) : 0;
}

// Pre-order keys with their children: equal texts mean equal shapes.
inline std::string Shape(const Node* node) {
    if (!node)
        return "-";
    return std::string(static_cast<const char*>(node->key)) + "(" + Shape(node->left) + "," +
           Shape(node->right) + ")";
}

inline std::string LittleEndian32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

// A name-to-number block: total length and largest record, then each key with its NUL and its value.
inline std::string NumberBlock(const std::vector<std::pair<std::string, uint32_t>>& records) {
    std::string body;
    uint32_t largest = 0;
    for (const auto& [key, value] : records) {
        body += key + '\0' + LittleEndian32(value);
        largest = std::max<uint32_t>({largest, static_cast<uint32_t>(key.size() + 1), 4});
    }
    return LittleEndian32(static_cast<uint32_t>(8 + body.size())) + LittleEndian32(largest) + body;
}
} // namespace treetest
