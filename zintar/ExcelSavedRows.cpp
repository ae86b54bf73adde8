/*
 * Keeps hashes of rows as they were saved and later compares them with what the sheets hold.
 * KVBExcelNoteSavedRow adds to a place's list, KVBExcelForgetSavedRow drops rows written over, and
 * KVBExcelFindSavedRows first tests the last saved row, then, if it differs, takes the whole list
 * out and searches the sheets for it. All three share one record behind a mutex, which is held for
 * the list work and let go during the calls into Excel.
 */
#include "zintar/ExcelSavedRows.h"

#include "zintar/ExcelAutomation.h"

#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>

namespace {

struct SavedRow {
    int32_t row = 0;
    uint64_t hash = 0;
};

struct PlaceRecord {
    // Oldest first: the front is dropped at the limit and the back is the row checked first.
    std::deque<SavedRow> rows;
    bool truncated = false;
    // When a row was last saved here, counted over all places.
    uint64_t lastSaved = 0;
};

struct Record {
    std::mutex mutex;
    std::map<KVBExcelRowsPlace, PlaceRecord> places;
    uint64_t saves = 0;
};

// Never destroyed: components may be let go by statics at exit.
Record& TheRecord() {
    static Record* record = new Record;
    return *record;
}

// The running hash enters each step, so the same cells in another order give another hash.
void Mix(uint64_t& hash, std::string_view bytes) {
    hash ^= std::hash<std::string_view>{}(bytes) + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
}

} // namespace

uint64_t KVBExcelRowHash(CKVBExcelBlockReader& cells, int32_t row, const KVBExcelRowsPlace& place) {
    uint64_t hash = 0;
    for (int32_t column = place.firstColumn; column < place.firstColumn + place.columns; ++column) {
        const vlm::Variant& value = cells.Value(row, column);
        const VARTYPE type = value.Type();
        // The type goes in beside the text, so the number 1 and the text "1" hash differently; a
        // value with no text form counts by its type alone.
        Mix(hash, std::string_view(reinterpret_cast<const char*>(&type), sizeof type));
        Mix(hash, KVBExcelCellText(value).value_or(std::string()));
    }
    return hash;
}

void KVBExcelNoteSavedRow(const KVBExcelRowsPlace& place, int32_t row, uint64_t hash) {
    Record& record = TheRecord();
    std::lock_guard lock(record.mutex);
    // A place already recorded needs no room, so only a new one pushes out another.
    if (!record.places.contains(place) && record.places.size() >= kKVBExcelWatchedPlaces) {
        auto oldest = record.places.begin();
        for (auto it = record.places.begin(); it != record.places.end(); ++it)
            if (it->second.lastSaved < oldest->second.lastSaved)
                oldest = it;
        record.places.erase(oldest);
    }
    PlaceRecord& saved = record.places[place];
    saved.rows.push_back({row, hash});
    saved.lastSaved = ++record.saves;
    // The 65537th row pushes out the first, and truncated stays set for as long as the place is
    // recorded.
    if (saved.rows.size() > kKVBExcelWatchedRows) {
        saved.rows.pop_front();
        saved.truncated = true;
    }
}

void KVBExcelForgetSavedRow(const KVBExcelRowsPlace& place, int32_t row) {
    Record& record = TheRecord();
    std::lock_guard lock(record.mutex);
    for (auto it = record.places.begin(); it != record.places.end();) {
        // Columns 1 to 3 and 3 to 5 meet, since 3 < 4 and 1 < 6; 1 to 3 and 4 to 5 do not, since 4
        // < 4 fails.
        const KVBExcelRowsPlace& other = it->first;
        const bool meets = other.path == place.path && other.sheet == place.sheet &&
                           other.firstColumn < place.firstColumn + place.columns &&
                           place.firstColumn < other.firstColumn + other.columns;
        if (meets)
            std::erase_if(it->second.rows, [row](const SavedRow& saved) { return saved.row == row; });
        it = meets && it->second.rows.empty() ? record.places.erase(it) : std::next(it);
    }
}

namespace {
// Takes from unmatched each row of sheet's place columns it holds; answers how many were taken.
std::size_t TakeRowsOf(const CKVBExcelDriver& sheet, const KVBExcelRowsPlace& place,
                       std::unordered_map<uint64_t, std::size_t>& unmatched, std::size_t left) {
    const CKVBExcelDriver cells = KVBExcelCells(sheet);
    const int32_t lastUsed = KVBExcelLastUsedRow(cells);
    CKVBExcelBlockReader rows(sheet, cells, place.firstColumn, place.columns, lastUsed);
    std::size_t taken = 0;
    for (int32_t row = 1; row <= lastUsed && taken < left; ++row) {
        const auto match = unmatched.find(KVBExcelRowHash(rows, row, place));
        // Counted, not just found: two equal rows saved need two equal rows on the sheets, and a
        // match used on one sheet is gone for the next.
        if (match != unmatched.end() && match->second > 0) {
            --match->second;
            ++taken;
        }
    }
    return taken;
}
} // namespace

KVBExcelSavedRowsFound KVBExcelFindSavedRows(const KVBExcelRowsPlace& place, const CKVBExcelDriver& sheet,
                                             const CKVBExcelDriver& workbook) {
    KVBExcelSavedRowsFound found;
    Record& record = TheRecord();
    SavedRow last;
    {
        std::lock_guard lock(record.mutex);
        const auto kept = record.places.find(place);
        if (kept == record.places.end() || kept->second.rows.empty())
            return found;
        last = kept->second.rows.back();
    }
    {
        const CKVBExcelDriver cells = KVBExcelCells(sheet);
        // Reading stops at last.row, so this block is one row: an unchanged file costs little.
        CKVBExcelBlockReader lastRow(sheet, cells, place.firstColumn, place.columns, last.row);
        if (KVBExcelRowHash(lastRow, last.row, place) == last.hash)
            return found;
    }
    // Taken before the sheet is read: a check of the same place on another thread meanwhile finds none of
    // them, so no row is told twice, and rows saved meanwhile start the record anew.
    PlaceRecord taken;
    {
        std::lock_guard lock(record.mutex);
        // Looked up again because the lock was let go meanwhile and another check may have taken
        // the record.
        const auto kept = record.places.find(place);
        if (kept == record.places.end())
            return found;
        taken = std::move(kept->second);
        record.places.erase(kept);
    }
    std::unordered_map<uint64_t, std::size_t> unmatched;
    for (const SavedRow& saved : taken.rows)
        ++unmatched[saved.hash];
    found.missing = taken.rows.size();
    found.missing -= TakeRowsOf(sheet, place, unmatched, found.missing);
    if (found.missing > 0 && !workbook.Empty()) {
        const CKVBExcelDriver sheets = KVBExcelSheets(workbook);
        const int32_t count = KVBExcelCountById(sheets);
        for (int32_t index = 1; index <= count && found.missing > 0; ++index) {
            // Already read above; index counts from 1, place.sheet from 0.
            if (index == place.sheet + 1)
                continue;
            const CKVBExcelDriver other = KVBExcelItemById(sheets, KVBExcelIndex(index));
            if (const std::size_t there = TakeRowsOf(other, place, unmatched, found.missing); there > 0) {
                found.elsewhere.emplace_back(KVBExcelName(other), there);
                found.missing -= there;
            }
        }
    }
    found.truncated = taken.truncated;
    return found;
}
