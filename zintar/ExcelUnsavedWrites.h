// The rows written to each cached workbook since it was last saved, and how many messages wrote them: when
// its save fails as the cache lets it go, those rows alone are kept beside it (ExcelKeepBeside.h) and each
// of those messages counts as a failed component, not just the one that came last.
// One tally per process, keyed by the workbook path the item was opened with; thread safe.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

struct KVBExcelUnsavedWrites {
    // The messages that wrote rows and were told nothing of their save.
    int messages = 0;
    // Zero-based sheet index and sheet row (from 1), in the sheets' order and their rows' order.
    std::set<std::pair<int32_t, int32_t>> rows;
};

// A message wrote row of the zero-based sheet and left it unsaved. counted false: the message saves at
// once and is told itself when that save fails, yet the row is no less unsaved until it is saved.
void KVBExcelNoteUnsavedWrite(const std::string& path, int32_t sheet, int32_t row, bool counted = true);
// The workbook was saved: nothing of it is pending.
void KVBExcelNoteSaved(const std::string& path);
// What is pending for the workbook, forgotten as it is answered.
KVBExcelUnsavedWrites KVBExcelTakeUnsavedWrites(const std::string& path);
