// The rows Excel Access saved to a workbook it holds no cache of, remembered so that a later open can tell
// whether another program saved over them a copy of the file it had read before they were written: no save
// of velmora's can prevent that, but the next read can see it. Each row is remembered as a hash of the
// values its cells read back, with the place of the last one; they are forgotten once a check found the
// file changed, whether or not they were all there, and a row as soon as velmora writes over it. One record
// per process, keyed by the workbook path, the sheet and the columns written; thread safe.
#pragma once

#include "zintar/ExcelDriver.h"
#include "zintar/ExcelSheetAccess.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// Rows remembered for one place at most; the oldest go first. A copy read before more of velmora's saves
// than this is told missing this many rows at least, while a place's record stays at 1 MiB (16 bytes a row)
// however long a process writes.
inline constexpr std::size_t kKVBExcelWatchedRows = 65536;
// Places remembered at most, the one saved to longest ago going first: a path made of message text names
// a new workbook with every message.
inline constexpr std::size_t kKVBExcelWatchedPlaces = 64;

// Columns firstColumn to firstColumn + columns - 1 of one sheet (a zero-based index) of a workbook.
struct KVBExcelRowsPlace {
    std::string path;
    int32_t sheet = 0;
    int32_t firstColumn = 1;
    int32_t columns = 0;

    bool operator<(const KVBExcelRowsPlace& other) const {
        return std::tie(path, sheet, firstColumn, columns) <
               std::tie(other.path, other.sheet, other.firstColumn, other.columns);
    }
};

// The hash of sheet row row of the place's columns as cells reads them (a reader over the place's columns).
uint64_t KVBExcelRowHash(CKVBExcelBlockReader& cells, int32_t row, const KVBExcelRowsPlace& place);
// A row of the place saved at sheet row row.
void KVBExcelNoteSavedRow(const KVBExcelRowsPlace& place, int32_t row, uint64_t hash);
// Sheet row row of the place was written over, with a cache or without: the rows saved there before, by any
// place whose columns meet these, are velmora's own change, not a row to find.
void KVBExcelForgetSavedRow(const KVBExcelRowsPlace& place, int32_t row);
// What became of the rows saved to a place.
struct KVBExcelSavedRowsFound {
    // Rows no sheet of the workbook holds any more.
    std::size_t missing = 0;
    // Older rows had been forgotten: missing is then a least.
    bool truncated = false;
    // Rows another sheet now holds, by that sheet's name, in the workbook's sheet order: another program
    // added or moved a sheet, and the sheet index of the place names another sheet.
    std::vector<std::pair<std::string, std::size_t>> elsewhere;
};

// Where the rows saved to the place stand: nowhere to tell while the last one is where it was saved; else the
// sheet is read, then, for rows it does not hold, the workbook's other sheets (none when workbook is empty),
// and the place's record starts anew. Automation failures throw.
KVBExcelSavedRowsFound KVBExcelFindSavedRows(const KVBExcelRowsPlace& place, const CKVBExcelDriver& sheet,
                                             const CKVBExcelDriver& workbook);
