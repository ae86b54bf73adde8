// Rows added below a sheet while another program saved the same sheet: the other program's cells are
// kept and the added rows follow its last row, in their order, with the gap they left below the rows
// they were added to. Anything else changed in the sheet cannot be told from the other program's change
// of the same cells, so it is no merge.
#pragma once

#include "platform/excel/CellStore.h"

#include <string>
#include <vector>

namespace vlm::excel {

// What a sheet's rows were when read (base), what they are now here (ours) and what another program
// saved meanwhile (theirs). When every cell of ours in base's rows is as base had it, the cells below
// those rows are copied below theirs' last row and true is answered; theirs is left as it was otherwise.
// Moved cells keep only a value: a moved formula would point elsewhere, so a formula below is no merge,
// nor is a styled cell unless sameStyles (the two workbooks' styles are one). A shared-strings cell is
// moved as the text baseStrings gives it.
bool FollowWithAppendedRows(const CellStore& base, const CellStore& ours, CellStore& theirs,
                            const std::vector<std::string>& baseStrings, bool sameStyles);

} // namespace vlm::excel
