// The check a variable list page makes before OK: a listed name stands in the rule script as it is, so
// one that is no script identifier (ScriptIdentifier.h: "order-no", "a b", a quote, "Number") is
// refused with a message box naming it, rather than left out of the rule when it runs.
#pragma once

#include "framework/ui/GridPage.h"

// True when every name in the grid's first column below its title row (blanks around it aside, empty
// rows skipped) is a script identifier; else the box, titled title, and false.
bool KVBListedVariableNamesUsable(CKVBGridPage& grid, const char* title);
