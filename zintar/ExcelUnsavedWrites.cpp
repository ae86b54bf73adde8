/*
 * Keeps the unsaved rows and the message count of each workbook path behind one mutex; notes add
 * to an entry until a save erases it or a take moves it out.
 */
#include "zintar/ExcelUnsavedWrites.h"

#include <map>
#include <mutex>

namespace {

struct Tally {
    std::mutex mutex;
    std::map<std::string, KVBExcelUnsavedWrites> unsaved;
};

// Never destroyed: items may be let go by statics at exit.
Tally& TheTally() {
    static Tally* tally = new Tally;
    return *tally;
}

} // namespace

void KVBExcelNoteUnsavedWrite(const std::string& path, int32_t sheet, int32_t row, bool counted) {
    Tally& tally = TheTally();
    std::lock_guard lock(tally.mutex);
    KVBExcelUnsavedWrites& writes = tally.unsaved[path];
    // A row noted twice is held once: two counted messages on row 5 of sheet 0 give one row and
    // messages 2.
    writes.rows.emplace(sheet, row);
    if (counted)
        ++writes.messages;
}

void KVBExcelNoteSaved(const std::string& path) {
    Tally& tally = TheTally();
    std::lock_guard lock(tally.mutex);
    tally.unsaved.erase(path);
}

KVBExcelUnsavedWrites KVBExcelTakeUnsavedWrites(const std::string& path) {
    Tally& tally = TheTally();
    std::lock_guard lock(tally.mutex);
    const auto found = tally.unsaved.find(path);
    if (found == tally.unsaved.end())
        return {};
    // Moved out before the erase, which destroys the entry found points to.
    KVBExcelUnsavedWrites writes = std::move(found->second);
    tally.unsaved.erase(found);
    return writes;
}
