#include "iterators/BlockLines.h"

#include "framework/text/TextFunctions.h"

std::vector<KVBBlockLine> KVBCutBlockLines(std::string_view range) {
    std::vector<KVBBlockLine> lines;
    std::size_t start = 0;
    while (start < range.size()) {
        const std::size_t lf = range.find('\n', start);
        const std::size_t next = lf == std::string_view::npos ? range.size() : lf + 1;
        const std::string_view whole = range.substr(start, next - start);
        const std::size_t textEnd = whole.find_first_of(std::string_view("\r\n\0", 3));
        lines.push_back({start, next - start, std::string(whole.substr(0, textEnd))});
        start = next;
    }
    return lines;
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
    if (bits & KVBMarkerWholeText)
        return KVBCompareText(data.c_str(), marker.c_str(), matchCase) == 0;
    if (bits & KVBMarkerLineStart)
        return KVBCompareTextN(data.c_str(), marker.c_str(), static_cast<int>(marker.size()), matchCase) == 0;
    return KVBFindText(data.c_str(), marker.c_str(), matchCase) != nullptr;
}

} // namespace

long KVBFindBlockMarker(const std::vector<KVBBlockLine>& data, const std::vector<KVBBlockLine>& marker,
                        std::size_t from, long bits, CKVBSearchPattern& pattern,
                        const KVBRegexpErrorReport& report) {
    if (marker.empty() || data.empty())
        return -1;
    for (std::size_t a = from; a < data.size(); ++a) {
        bool matches = true;
        for (std::size_t i = 0; matches && i < marker.size() && a + i < data.size(); ++i)
            matches = LineMatches(data[a + i].text, marker[i].text, bits, pattern, report);
        if (matches)
            return static_cast<long>(a);
    }
    return -1;
}
