/*
 * Reads a list grid's first column from the row below the titles down and refuses the page at the
 * first trimmed name that is no script identifier, so several bad names show up one box at a time.
 */
#include "programs/VariableListCheck.h"

#include "framework/variables/ScriptIdentifier.h"
#include "platform/win32/MessageBox.h"

#include <string>

bool KVBListedVariableNamesUsable(CKVBGridPage& grid, const char* title) {
    for (int row = 1; row < grid.GetRowCount(); ++row) {
        const std::string text = grid.GetItemText(row, 0);
        const std::size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        // A non-blank was found above, so the backward search finds one too: "\tab " gives first
        // 1, last 2, length 2.
        const std::string name = text.substr(first, text.find_last_not_of(" \t") - first + 1);
        if (KVBIsScriptIdentifier(name))
            continue;
        const std::string message =
            "\"" + name +
            "\" cannot be a variable's name in a rule script. A name is ASCII letters, digits, \"_\" and "
            "\"$\", does not start with a digit and is none of the script's own words and built-ins "
            "(Number, Date, String, Object, Math, ...).";
        MessageBoxA(nullptr, message.c_str(), title, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}
