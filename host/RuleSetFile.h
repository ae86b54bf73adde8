// A rule set kept as component text in a file: its first component block (blank lines may come
// before it) is the rule set. Loading makes the classes the registry names, so the host's runtime
// must stand; what the loader reports as message boxes (a lost component) goes to the process's
// box presenter and does not fail the load.
//
// Each function answers an error line ("" on success) that names the file.
#pragma once

#include "framework/interfaces/RuleArrayInterface.h"

#include <string>
#include <string_view>

namespace vlm::host {

// Fails when the file cannot be read, holds no component block, or its first block's class cannot be
// made or is no rule set.
std::string LoadRuleSetFile(const std::string& path, ComPtr<IKVBRuleArray>& rules);

// Ends the reference cycle between the rule set and the rules linked to it.
void UnlinkRules(IKVBRuleArray* rules);

// The rule set's component text as a file holds it: its block at indent 0.
std::string RuleSetText(IKVBRuleArray* rules, std::string& text);

// How many component blocks of before (counted per class id) after lacks: what saving after in place
// of before would lose, such as the blocks that did not load or that follow the rule set's block.
std::size_t MissingBlocks(std::string_view before, std::string_view after);

// Replaces the file at path (a symbolic link's target) with text, so that the file holds the old or
// the new text whatever happens: the text goes into a new file beside it, with the old file's
// permission bits, is flushed to disk and renamed over it. On failure the file is left as it was.
std::string ReplaceFileText(const std::string& path, std::string_view text);

} // namespace vlm::host
