// How many messages wrote to each cached workbook since it was last saved: when its last save fails as
// the cache lets it go, each of them counts as a failed component, not just the one that came last.
// One tally per process, keyed by the workbook path the item was opened with; thread safe.
#pragma once

#include <string>

// A message wrote to the workbook and left its row unsaved.
void KVBExcelNoteUnsavedWrite(const std::string& path);
// The workbook was saved: nothing of it is pending.
void KVBExcelNoteSaved(const std::string& path);
// The messages pending for the workbook, forgotten as they are answered.
int KVBExcelTakeUnsavedWrites(const std::string& path);
