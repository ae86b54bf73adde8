// Every bound the spreadsheet stand-in puts on a workbook file and on what callers write.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vlm::excel {

// The sheet grid the file format allows.
inline constexpr uint32_t kMaxRows = 1048576;
inline constexpr uint32_t kMaxColumns = 16384;
// Cell text the format allows; longer text would make the file unreadable to other programs.
inline constexpr std::size_t kMaxCellTextUnits = 32767;
// A workbook file is read into memory whole, so a later save never copies from a file that another
// process changed meanwhile; this bounds that copy.
inline constexpr uint64_t kMaxWorkbookFileBytes = 256ull << 20;
// An inflated part bounds what one XML parse holds (a small archive can inflate to gigabytes).
inline constexpr uint64_t kMaxPartBytes = 512ull << 20;
// A part parsed into one XML tree at once (the workbook, relationships, styles, a sheet's markup around
// its rows) takes several times its size in nodes; real ones are a few megabytes at most.
inline constexpr uint64_t kMaxWholePartBytes = 32ull << 20;
// Bounds the work of listing and copying an archive's entries.
inline constexpr uint64_t kMaxZipEntries = 65536;
// Cells kept for one sheet, at about 64 bytes each: memory stays bounded whatever callers write.
inline constexpr std::size_t kMaxCellsPerSheet = std::size_t{1} << 23;
// Values handed out or taken in one array (16 bytes each, plus their text).
inline constexpr uint64_t kMaxArrayCells = uint64_t{1} << 22;
// Worksheets of one workbook.
inline constexpr std::size_t kMaxSheets = 4096;

} // namespace vlm::excel
