#include "zintar/ExcelUnsavedWrites.h"

#include <map>
#include <mutex>

namespace {

struct Tally {
    std::mutex mutex;
    std::map<std::string, int> unsaved;
};

// Never destroyed: items may be let go by statics at exit.
Tally& TheTally() {
    static Tally* tally = new Tally;
    return *tally;
}

} // namespace

void KVBExcelNoteUnsavedWrite(const std::string& path) {
    Tally& tally = TheTally();
    std::lock_guard lock(tally.mutex);
    ++tally.unsaved[path];
}

void KVBExcelNoteSaved(const std::string& path) {
    Tally& tally = TheTally();
    std::lock_guard lock(tally.mutex);
    tally.unsaved.erase(path);
}

int KVBExcelTakeUnsavedWrites(const std::string& path) {
    Tally& tally = TheTally();
    std::lock_guard lock(tally.mutex);
    const auto found = tally.unsaved.find(path);
    if (found == tally.unsaved.end())
        return 0;
    const int count = found->second;
    tally.unsaved.erase(found);
    return count;
}
