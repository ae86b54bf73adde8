// A whole workbook file: reading arbitrary bytes as an archive, its workbook, relationships, styles,
// shared strings and every worksheet either fails with an error or gives a workbook whose changed sheets
// are written out again.
#include "platform/com/ComError.h"
#include "platform/excel/WorkbookDocument.h"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<vlm::excel::WorkbookDocument> document;
    try {
        document =
            vlm::excel::WorkbookDocument::Parse(std::string(reinterpret_cast<const char*>(data), size));
        for (std::size_t i = 0; i < document->SheetCount(); ++i) {
            document->Sheet(i).Write();
        }
    } catch (const vlm::ComError&) {
    }
    return 0;
}
