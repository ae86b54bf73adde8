// The template language of the output processors, with the limits that keep a rule's memory bounded:
// placeholders ("<%" name "%>", PlaceholderScanner.h) replaced by the text or number of the script variable
// of that name; a name with no variable, or a variable holding neither, expands to nothing, whatever an
// earlier run left behind. The text ends at its first NUL byte.
//
// Each name's value is read once per expansion, so a template naming one long value many times costs
// the value's length once plus the output's; expansion stops adding once the output passes its limit.
#pragma once

#include "framework/variables/BoundedExpansion.h"

#include <cstddef>
#include <string>
#include <string_view>

// A filled template (a file's text, a variable's value) larger than this is refused: values this large
// are no longer text a rule hands on, and each is held two or three times while it is written.
inline constexpr std::size_t kKVBMaxExpandedText = 8u << 20;

// Expands text into out (emptied first). False, with out cut at the limit, when the result would be
// longer than limit bytes.
bool KVBExpandTemplate(std::string_view text, const KVBVariableTree& variables, std::string& out,
                       std::size_t limit = kKVBMaxExpandedText);

// The log line of a text refused by KVBExpandTemplate: what was being filled and the limit.
std::string KVBTemplateTooLargeText(const char* what, std::size_t limit = kKVBMaxExpandedText);
