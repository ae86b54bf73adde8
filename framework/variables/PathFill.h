// Path settings filled from script variables, so that message text never chooses where a file goes.
// A value filled at the very start of a path is a path: that is how one component's output path is
// chained into the next (up to its first NUL). A value filled anywhere after is one name inside the
// path the rule wrote: its "/", "\" and NUL become "_", and a value that is "." or ".." becomes "_".
#pragma once

#include "framework/variables/Placeholders.h"

#include <cstddef>
#include <string>
#include <string_view>

enum class KVBPathSetting {
    // The setting is a whole path: a value at its very start is a path.
    Whole,
    // The setting continues a path begun elsewhere (a prefix after a folder): every value is a name.
    Continued,
    // One path or wildcard pattern per line (files to attach): a value at a line's start is a path;
    // in a name "*", "?" and "[" match themselves only, and CR and LF become "_" so a value starts no
    // line of its own.
    PatternLines,
};

// Fills setting into out (emptied first). False, with out cut at limit bytes, when the result would be
// longer. firstName, when given (Whole and Continued settings), receives where in out the first value
// filled as a name begins, or std::string::npos when none was: the folders from the one holding it on
// are named by values, and a writer opens them without following links (output/OutputFolder.h).
bool KVBFillPathSetting(std::string_view setting, const KVBVariableTree& variables, std::string& out,
                        std::size_t limit, KVBPathSetting kind = KVBPathSetting::Whole,
                        std::size_t* firstName = nullptr);

// value as one name inside a path, as KVBFillPathSetting fills a value after a path's start.
std::string KVBPathNameValue(std::string value);

// Whether path begins with a drive letter ("C:\Mail", "c:x"): a drive has no meaning on this system, so
// such a path is refused (ERROR_INVALID_DRIVE) rather than written into a folder named "C:".
bool KVBHasDriveLetter(std::string_view path);
