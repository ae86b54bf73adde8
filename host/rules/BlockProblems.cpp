#include "host/rules/BlockProblems.h"

#include "host/rules/ComponentTextBlocks.h"
#include "host/rules/ComponentTextLines.h"

#include <cstdint>

namespace vlm::host {

namespace {

// The descriptor's Category bit that makes a component an iterator, and its InternalFlags bit that
// leaves a component out of the rule's script.
constexpr std::uint32_t kIteratorCategory = 0x100;
constexpr std::uint32_t kLeftOutOfScript = 0x2;

// The class id of the condition items that take an iterator as their condition.
constexpr std::string_view kConditionItemClass = "{831157D9-74C0-40ED-A869-66F2E6C1034A}";

std::string Problem(const TextBlock& block, const std::string& why) {
    return "line " + std::to_string(block.line) + ": " + why;
}

// A number as the loader stores it: a leading minus, the digits up to the first other byte, modulo 2^32.
std::uint32_t Number(const TextBlock& block, std::string_view name) {
    const TextSetting* setting = SettingNamed(block, name);
    if (!setting)
        return 0;
    std::string_view text = setting->value;
    const bool negative = !text.empty() && text.front() == '-';
    text.remove_prefix(negative ? 1 : 0);
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        value = (value * 10 + static_cast<std::uint64_t>(c - '0')) & 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(negative ? 0u - value : value);
}

void CollectLost(const TextBlock& in, const TextBlock& out, const ClassProblemOf& problemOf,
                 std::vector<std::string>& problems) {
    PairChildren(
        in, out,
        [&](const TextBlock& inChild, const TextBlock& outChild) {
            CollectLost(inChild, outChild, problemOf, problems);
        },
        [&](const TextBlock& lost) {
            std::string why = problemOf(lost.classText);
            if (why.empty())
                why = "component " + (lost.name.empty() ? std::string() : lost.name + " ") + lost.classText +
                      " was not kept: the block it stands in takes no such block there";
            problems.push_back(Problem(lost, why));
        });
}

void CollectBare(const TextBlock& in, const TextBlock& out, std::vector<std::string>& problems) {
    PairChildren(
        in, out,
        [&](const TextBlock& inChild, const TextBlock& outChild) {
            const TextBlock* descriptor = ChildNamed(outChild, "Component");
            if (outChild.name.empty() && descriptor &&
                (Number(*descriptor, "Category") & kIteratorCategory) &&
                !(Number(*descriptor, "InternalFlags") & kLeftOutOfScript))
                problems.push_back(Problem(inChild, "the iterator " + DescriptorName(*descriptor) +
                                                        " must be the Condition of a condition item " +
                                                        std::string(kConditionItemClass) +
                                                        ", whose Holder holds what it runs for each item"));
            CollectBare(inChild, outChild, problems);
        },
        [](const TextBlock&) {});
}

} // namespace

std::vector<std::string> UnmadeBlocks(std::string_view text, const ClassProblemOf& problemOf) {
    // Read line by line, not as a tree: the text has not been loaded, so nothing bounds its nesting yet.
    std::vector<std::string> problems;
    std::size_t depth = 0;
    constexpr std::size_t kNone = SIZE_MAX;
    std::size_t skipping = kNone; // the depth of the unmade block whose lines are passed over
    ComponentTextLines lines(text);
    for (std::string line; lines.Next(line);) {
        if (IsComponentHeader(line) && skipping == kNone) {
            const std::size_t brace = line.find('{');
            if (std::string why = problemOf(brace == std::string::npos ? std::string() : line.substr(brace));
                !why.empty()) {
                problems.push_back("line " + std::to_string(lines.Number()) + ": " + why);
                skipping = depth;
            }
        } else if (line == "{") {
            ++depth;
        } else if (line == "}" && depth > 0 && --depth == skipping) {
            skipping = kNone;
        }
    }
    return problems;
}

std::vector<std::string> LostBlocks(std::string_view text, std::string_view saved,
                                    const ClassProblemOf& problemOf) {
    std::vector<std::string> problems;
    CollectLost(ParseTextBlocks(text), ParseTextBlocks(saved), problemOf, problems);
    return problems;
}

std::vector<std::string> BareIterators(std::string_view text, std::string_view saved) {
    std::vector<std::string> problems;
    CollectBare(ParseTextBlocks(text), ParseTextBlocks(saved), problems);
    return problems;
}

} // namespace vlm::host
