/*
 * Cuts a range into lines on demand and looks for a marker of one or more lines among them.
 * KVBFindBlockMarker asks both line lists through Has, which cuts as far as needed, and
 * LineMatches compares one pair of lines. The range is held as a view, so its bytes must outlive
 * the KVBBlockLines object.
 */
#include "iterators/BlockLines.h"

#include "framework/text/TextFunctions.h"

bool KVBBlockLines::Has(std::size_t i) {
    while (lines_.size() <= i)
        if (!CutNext())
            return false;
    return true;
}

std::size_t KVBBlockLines::Count() {
    while (CutNext()) {
    }
    return lines_.size();
}

// Adding a line can move those already held, so a reference from operator[] is good only until the
// next Has or Count that cuts.
bool KVBBlockLines::CutNext() {
    if (next_ >= range_.size())
        return false;
    const std::size_t lf = range_.find('\n', next_);
    const std::size_t end = lf == std::string_view::npos ? range_.size() : lf + 1;
    const std::string_view whole = range_.substr(next_, end - next_);
    // The length 3 is needed to make the NUL one of the stop characters. "a\r\nb" gives the text
    // "a" at offset 0 with length 3, then "b" at offset 3 with length 1.
    const std::size_t textEnd = whole.find_first_of(std::string_view("\r\n\0", 3));
    lines_.push_back({next_, end - next_, std::string(whole.substr(0, textEnd))});
    next_ = end;
    return true;
}

namespace {

bool LineMatches(const std::string& data, const std::string& marker, long bits, CKVBSearchPattern& pattern,
                 const KVBRegexpErrorReport& report) {
    const BOOL matchCase = (bits & KVBMarkerMatchCase) ? TRUE : FALSE;
    if (bits & KVBMarkerRegExp) {
        bool matched = false;
        vlm::RegexpError error;
        const bool ran = vlm::CatchRegexpErrors(
            [&] {
                // Compiled anew for each line compared, so a faulty expression is reported once
                // for every line it is tried on.
                pattern.Compile(marker.c_str());
                boost::cmatch results;
                matched = pattern.Match(data.data(), data.data() + data.size(), results);
            },
            error);
        if (!ran) {
            report(error);
            return false;
        }
        return matched;
    }
    // The texts were cut at their first NUL, so c_str() passes them whole.
    if (bits & KVBMarkerWholeText)
        return KVBCompareText(data.c_str(), marker.c_str(), matchCase) == 0;
    if (bits & KVBMarkerLineStart)
        return KVBCompareTextN(data.c_str(), marker.c_str(), static_cast<int>(marker.size()), matchCase) == 0;
    return KVBFindText(data.c_str(), marker.c_str(), matchCase) != nullptr;
}

} // namespace

long KVBFindBlockMarker(KVBBlockLines& data, KVBBlockLines& marker, std::size_t from, long bits,
                        CKVBSearchPattern& pattern, const KVBRegexpErrorReport& report) {
    if (!marker.Has(0))
        return -1;
    for (std::size_t a = from; data.Has(a); ++a) {
        bool matches = true;
        // Running out of data ends the loop with matches still true: with three data lines and a
        // two-line marker, a = 2 compares only the marker's first line.
        for (std::size_t i = 0; matches && marker.Has(i) && data.Has(a + i); ++i)
            matches = LineMatches(data[a + i].text, marker[i].text, bits, pattern, report);
        if (matches)
            return static_cast<long>(a);
    }
    return -1;
}
