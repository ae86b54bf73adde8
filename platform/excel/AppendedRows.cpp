#include "platform/excel/AppendedRows.h"

#include "platform/excel/Limits.h"

#include <algorithm>
#include <cstdint>

namespace vlm::excel {
namespace {

bool SameExtras(const CellExtras* a, const CellExtras* b) {
    if (!a || !b)
        return a == b;
    return a->hasFormula == b->hasFormula && a->formula == b->formula &&
           a->formulaAttributes == b->formulaAttributes && a->cellAttributes == b->cellAttributes;
}

bool SameCell(const Cell& a, const Cell& b) {
    return a.row == b.row && a.column == b.column && a.style == b.style && a.kind == b.kind &&
           a.number == b.number && a.text == b.text && SameExtras(a.extras.get(), b.extras.get());
}

} // namespace

bool FollowWithAppendedRows(const CellStore& base, const CellStore& ours, CellStore& theirs,
                            const std::vector<std::string>& baseStrings, bool sameStyles) {
    const uint32_t baseLast = base.LastRow();
    const std::vector<Cell>& before = base.Cells();
    const std::vector<Cell>& now = ours.Cells();
    const auto appended =
        std::find_if(now.begin(), now.end(), [&](const Cell& cell) { return cell.row > baseLast; });
    if (static_cast<std::size_t>(appended - now.begin()) != before.size() ||
        !std::equal(now.begin(), appended, before.begin(), SameCell))
        return false;
    // Rows move down below theirs, or up when the other program left fewer rows.
    const int64_t offset = int64_t{theirs.LastRow()} - int64_t{baseLast};
    for (auto it = appended; it != now.end(); ++it) {
        if (it->extras || (it->style != 0 && !sameStyles) ||
            (it->kind == CellKind::SharedText && it->number >= static_cast<double>(baseStrings.size())) ||
            it->row + offset > int64_t{kMaxRows})
            return false;
    }
    for (auto it = appended; it != now.end(); ++it) {
        Cell& cell = theirs.Upsert(static_cast<uint32_t>(it->row + offset), it->column);
        cell.ClearContents();
        cell.style = it->style;
        cell.kind = it->kind;
        cell.number = it->number;
        cell.text = it->text;
        if (it->kind == CellKind::SharedText) {
            cell.kind = CellKind::Text;
            cell.number = 0;
            cell.text = baseStrings[static_cast<std::size_t>(it->number)];
        }
    }
    return true;
}

} // namespace vlm::excel
