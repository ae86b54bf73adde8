// The blocks of component text as a tree, with the line each header and setting stands on, read as
// the loader reads them (ComponentTextLines.h): what the rule-set checks compare between a file and
// the rule set it loaded, written back.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::host {

struct TextSetting {
    std::string name;
    std::string value; // a one-line quoted value without its quotes, else as written
    bool quoted = false;
    std::size_t line = 0;
};

struct TextBlock {
    TextBlock() = default;
    TextBlock(TextBlock&&) = default;
    TextBlock& operator=(TextBlock&&) = default;
    // Lets the blocks under it go without a call per level: the load skips a block it cannot make with
    // all it holds, so a file's nesting there has no bound.
    ~TextBlock();

    std::string name;      // the header's property name, "" for an array member
    std::string classId;   // between the header's braces, upper case; "" when it has none
    std::string classText; // from the header's "{" to its end, as the loader reads the class
    std::size_t line = 0;  // the header's
    std::vector<TextSetting> settings;
    std::vector<std::unique_ptr<TextBlock>> children;
};

// The blocks of text under one root, which has no header, line or settings of its own.
TextBlock ParseTextBlocks(std::string_view text);

// The first child of that name (any case); null when none.
const TextBlock* ChildNamed(const TextBlock& block, std::string_view name);
// The first setting of that name (any case); null when none.
const TextSetting* SettingNamed(const TextBlock& block, std::string_view name);
// Whether the header names that property (any case).
bool HasName(const TextBlock& block, std::string_view name);

// How a message names the component a descriptor block (its "Component" child) describes: its title in
// quotes, and its script name in brackets when it has one.
std::string DescriptorName(const TextBlock& descriptor);

// Pairs the children of in with those of out in order, each with the next of out under the same header;
// out may hold blocks of its own between them (defaults a load adds). paired gets each pair, unpaired
// each child of in that has none.
void PairChildren(const TextBlock& in, const TextBlock& out,
                  const std::function<void(const TextBlock& in, const TextBlock& out)>& paired,
                  const std::function<void(const TextBlock& in)>& unpaired);

} // namespace vlm::host
