// What keeps a rule set's blocks from running as its file writes them, found by their lines: blocks
// whose class cannot be made, blocks a load left out, and iterators no rule script can loop. Each
// problem is one line, "line N: WHY", N the line of the block's header in text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::host {

// Why objects of the class a header names (its text from the "{" on, "" when it has none) cannot be
// made, in words; empty when they can.
using ClassProblemOf = std::function<std::string(const std::string& classText)>;

// The outermost blocks of text whose class cannot be made, as problemOf words it; the blocks inside
// them are not looked at (the loader skips them with their block).
std::vector<std::string> UnmadeBlocks(std::string_view text, const ClassProblemOf& problemOf);

// The outermost blocks of text that saved (the rule set text loaded, written again) lacks: one whose
// class cannot be made with problemOf's words, another as not kept by the block it stands in.
std::vector<std::string> LostBlocks(std::string_view text, std::string_view saved,
                                    const ClassProblemOf& problemOf);

// The components that stand in a holder's list as iterators of their own (their descriptor's Category
// has the iterator bit 0x100 and its InternalFlags keep them in the script): a rule script loops only
// over the holder of a condition item whose condition is the iterator, and opens a loop for a bare one
// that nothing closes, so that no script of the rule can run. Found in saved, named by the lines of
// text, whose blocks pair with saved's.
std::vector<std::string> BareIterators(std::string_view text, std::string_view saved);

} // namespace vlm::host
