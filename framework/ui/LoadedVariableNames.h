// KVBLoadedVariableNames: the names a page's grid of variable names (one a row, in the first column) was
// loaded with, so that a name renamed on the page takes its variable group along (KVBVariableRow's
// original). A loaded row's item data is its name's index here plus 1; Move Up and Move Down carry it
// with the row, and a row added on the page has 0.
#pragma once

#include "framework/ui/GridPage.h"

#include <string>
#include <vector>

class KVBLoadedVariableNames {
public:
    // Makes every data row's first cell a variable cell and notes the name of each row that has one.
    void Load(CKVBGridPage& grid);
    // The name row was loaded with; empty for a row added on the page.
    std::string Of(CKVBGridPage& grid, int row) const;

private:
    std::vector<std::string> names_;
};
