// A worksheet part's XML: reading arbitrary text either fails with an error or gives cells that the
// part's writer puts back so that a second reading gives the same cells.
#include "platform/com/ComError.h"
#include "platform/excel/SheetPart.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

bool SameCell(const vlm::excel::Cell& a, const vlm::excel::Cell& b) {
    const bool sameFormula =
        a.HasFormula() == b.HasFormula() && (!a.HasFormula() || a.extras->formula == b.extras->formula);
    return a.row == b.row && a.column == b.column && a.style == b.style && a.kind == b.kind &&
           a.number == b.number && a.text == b.text && sameFormula;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::optional<vlm::excel::SheetPart> part;
    try {
        part.emplace(vlm::excel::SheetPart::Parse(bytes, "sheet", 4));
    } catch (const vlm::ComError&) {
        return 0;
    }
    const vlm::excel::SheetPart again = vlm::excel::SheetPart::Parse(part->Write(), "sheet", 4);
    const auto& first = part->Cells().Cells();
    const auto& second = again.Cells().Cells();
    Require(first.size() == second.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        Require(SameCell(first[i], second[i]));
    return 0;
}
