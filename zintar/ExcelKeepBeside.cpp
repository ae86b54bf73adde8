#include "zintar/ExcelKeepBeside.h"

#include "platform/com/ComError.h"
#include "zintar/ExcelAutomation.h"
#include "zintar/ExcelSheetAccess.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

// Numbers tried for the file: a folder holding that many kept files already wants someone's attention,
// and the save's failure is told without one more.
constexpr int kMaxKeptFiles = 1000;
// Cells copied at a time: a block stands whole in memory, as read and as written.
constexpr int32_t kCopyBlockCells = 65536;

std::optional<std::filesystem::path> FreeName(const std::filesystem::path& book) {
    for (int number = 1; number <= kMaxKeptFiles; ++number) {
        const std::filesystem::path kept =
            book.parent_path() /
            (book.stem().string() + ".unsaved-" + std::to_string(number) + book.extension().string());
        struct stat existing {};
        if (::lstat(kept.c_str(), &existing) != 0 && errno == ENOENT)
            return kept;
    }
    return std::nullopt;
}

CKVBExcelDriver Block(const CKVBExcelDriver& sheet, const CKVBExcelDriver& cells, int32_t firstRow,
                      int32_t lastRow, int32_t columns) {
    return KVBExcelRange(sheet, vlm::Variant(KVBExcelCellAt(cells, firstRow, 1).Get()),
                         vlm::Variant(KVBExcelCellAt(cells, lastRow, columns).Get()));
}

void CloseUnsaved(const CKVBExcelDriver& workbook) {
    try {
        KVBExcelClose(workbook, KVBExcelShort(0), KVBExcelMissing(), KVBExcelMissing());
    } catch (const vlm::ComError&) {
        // Its file is written or never will be: nothing more to do with it.
    }
}

// Copies rows (ascending sheet rows of source) to the first rows of a new workbook saved as path; runs of
// consecutive rows go a block at a time.
void CopyRows(const CKVBExcelDriver& application, const CKVBExcelDriver& source,
              const std::vector<int32_t>& rows, const std::string& path) {
    const CKVBExcelDriver sourceCells = KVBExcelCells(source);
    const int32_t columns = std::max(1, KVBExcelLastUsedColumn(sourceCells));
    const std::size_t blockRows = static_cast<std::size_t>(std::max(1, kCopyBlockCells / columns));
    const CKVBExcelDriver kept = KVBExcelAdd(KVBExcelWorkbooks(application));
    try {
        const CKVBExcelDriver target = KVBExcelItemById(KVBExcelSheets(kept), KVBExcelIndex(1));
        const CKVBExcelDriver targetCells = KVBExcelCells(target);
        int32_t at = 1;
        for (std::size_t first = 0; first < rows.size();) {
            std::size_t end = first + 1;
            while (end < rows.size() && rows[end] == rows[end - 1] + 1 && end - first < blockRows)
                ++end;
            const int32_t count = static_cast<int32_t>(end - first);
            KVBExcelPutValue2(
                Block(target, targetCells, at, at + count - 1, columns),
                KVBExcelGetValue2(Block(source, sourceCells, rows[first], rows[end - 1], columns)));
            at += count;
            first = end;
        }
        KVBExcelSaveAs(kept, path);
    } catch (const vlm::ComError&) {
        CloseUnsaved(kept);
        throw;
    }
    CloseUnsaved(kept);
}

// "Its 3 rows not saved (rows 4 to 6 of sheet Data) are", and the like.
std::string RowsText(const std::vector<int32_t>& rows, const std::string& sheet) {
    const std::string of = " of sheet " + sheet + ")";
    if (rows.size() == 1)
        return "Its row not saved (row " + std::to_string(rows.front()) + of + " is";
    const std::string count = "Its " + std::to_string(rows.size()) + " rows not saved (";
    const std::string first = std::to_string(rows.front());
    const std::string last = std::to_string(rows.back());
    if (rows.back() - rows.front() + 1 == static_cast<int32_t>(rows.size()))
        return count + "rows " + first + " to " + last + of + " are";
    return count + "between rows " + first + " and " + last + of + " are";
}

} // namespace

std::string KVBExcelKeepBeside(const CKVBExcelDriver& application, const CKVBExcelDriver& workbook,
                               const decltype(KVBExcelUnsavedWrites::rows)& rows) {
    std::string told;
    try {
        if (rows.empty())
            return told;
        const std::filesystem::path book(KVBExcelFullName(workbook));
        const CKVBExcelDriver sheets = KVBExcelSheets(workbook);
        for (auto it = rows.begin(); it != rows.end();) {
            const int32_t sheet = it->first;
            std::vector<int32_t> sheetRows;
            for (; it != rows.end() && it->first == sheet; ++it)
                sheetRows.push_back(it->second);
            const std::optional<std::filesystem::path> kept = FreeName(book);
            if (!kept)
                return told + " Its rows could not be kept beside it: " + std::to_string(kMaxKeptFiles) +
                       " files of unsaved rows are there already.";
            const CKVBExcelDriver source = KVBExcelItemById(sheets, KVBExcelIndex(sheet + 1));
            CopyRows(application, source, sheetRows, kept->string());
            told += " " + RowsText(sheetRows, KVBExcelName(source)) + " kept in " + kept->string() + ".";
        }
        return told;
    } catch (const vlm::ComError& error) {
        return told + " Its rows could not be kept beside it: " + error.what();
    }
}
