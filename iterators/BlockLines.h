// The lines of a searched range and the line-wise marker search of the Block Iterator.
//
// A range is cut at LF: a line starts at offset 0 and after every LF that is not the range's last
// byte, so an empty range has no lines and a range ending in LF no empty last line. A line's length
// runs past its LF (the last line to the range end); its text, for comparing and for output, ends at
// its first CR, LF or NUL. Marker texts are cut the same way.
//
// A marker of several lines matches at data line A when each marker line i matches data line A + i;
// a marker line that would fall after the last data line is not compared and counts as matching. A
// marker line matches a data line, by the first of the comparison bits that is set: RegExp (the
// marker line is an expression searched for, or matched against the whole line under RegMatch, with
// the options of the marker's pattern), WholeText (equal), LineStart (the data line begins with it),
// else the data line contains it; MatchCase compares letters with case. An expression that does not
// compile, or whose match fails, counts as no match; its error goes to the caller's report.
#pragma once

#include "framework/search/SearchPattern.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The comparison bits of a marker, as they stand in the low 16 bits of the start marker's word.
enum KVBBlockMarkerBits : long {
    KVBMarkerMatchCase = 0x10,
    KVBMarkerLineStart = 0x20,
    KVBMarkerWholeText = 0x40,
    KVBMarkerIncludeText = 0x80,
    KVBMarkerRegExp = 0x100,
};

struct KVBBlockLine {
    std::size_t offset = 0; // from the range's start
    std::size_t length = 0; // with its line end
    std::string text;
};

// The lines of a range, cut as far as they are asked for: a search that stops early has cut only the
// lines it looked at, so a loop of searches, each starting after the previous block, cuts every line
// of the data once.
class KVBBlockLines {
public:
    explicit KVBBlockLines(std::string_view range) : range_(range) {}

    // Whether the range has a line i.
    bool Has(std::size_t i);
    // Line i, which Has(i) has confirmed.
    const KVBBlockLine& operator[](std::size_t i) const { return lines_[i]; }
    // The number of lines, all of them cut.
    std::size_t Count();

private:
    bool CutNext();

    std::string_view range_;
    std::size_t next_ = 0;
    std::vector<KVBBlockLine> lines_;
};

// Receives the regular-expression errors of a marker search.
using KVBRegexpErrorReport = std::function<void(const vlm::RegexpError&)>;

// The first data line from `from` on at which the marker matches, or -1 (also when the marker or the
// data has no lines).
long KVBFindBlockMarker(KVBBlockLines& data, KVBBlockLines& marker, std::size_t from, long bits,
                        CKVBSearchPattern& pattern, const KVBRegexpErrorReport& report);
