#include "zintar/ExcelKeepBeside.h"

#include "platform/com/ComError.h"
#include "platform/win32/CodePage.h"
#include "zintar/ExcelAutomation.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

namespace {

// Numbers tried for the file: a folder holding that many kept files already wants someone's attention,
// and the save's failure is told without one more.
constexpr int kMaxKeptFiles = 1000;

} // namespace

std::string KVBExcelKeepBeside(const CKVBExcelDriver& workbook) {
    try {
        const std::filesystem::path book(KVBExcelFullName(workbook));
        for (int number = 1; number <= kMaxKeptFiles; ++number) {
            const std::filesystem::path kept =
                book.parent_path() /
                (book.stem().string() + ".unsaved-" + std::to_string(number) + book.extension().string());
            struct stat existing {};
            if (::lstat(kept.c_str(), &existing) == 0 || errno != ENOENT)
                continue;
            KVBExcelSaveAs(workbook, kept.string());
            return " Its rows are kept in " + kept.string() + ".";
        }
        return " Its rows could not be kept beside it: " + std::to_string(kMaxKeptFiles) +
               " files of unsaved rows are there already.";
    } catch (const vlm::ComError& error) {
        return std::string(" Its rows could not be kept beside it: ") + error.what();
    }
}
