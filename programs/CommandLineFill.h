// The Run Executable's program name and arguments with their placeholders filled so that a value is
// always the characters it holds: in the arguments its quotes and backslashes are escaped by the
// platform's rules (platform/win32/CommandLine.h) for where it stands, inside the user's quotes or not,
// so it can neither close those quotes nor add an argument; in the program name, which has no escapes,
// its quotes are dropped. As in SettingText.h, a name with no variable or no text gives nothing.
#pragma once

#include "framework/variables/Placeholders.h"

#include <cstddef>
#include <string>
#include <string_view>

// Fills into out (emptied first); false, with out cut at limit bytes, when the result would be longer.
bool KVBFillCommandArguments(std::string_view text, const KVBVariableTree& variables, std::string& out,
                             std::size_t limit);
bool KVBFillProgramName(std::string_view text, const KVBVariableTree& variables, std::string& out,
                        std::size_t limit);
