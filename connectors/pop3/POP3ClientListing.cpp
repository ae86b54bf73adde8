/*
 * Parses the text answers of a POP3 server into numbers, table entries and a yes or no. The two
 * fill functions share ForEachLine, which cuts a listing into cleaned lines, and each counts the
 * entries it has filled, so the vector must already have its final size. Numbers pass through
 * DecimalAt, which never overflows. The CAPA check cuts its lines itself and stops at the first
 * match.
 */
#include "connectors/pop3/POP3ClientListing.h"

#include "platform/win32/AsciiCase.h"

#include <algorithm>
#include <limits>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digits at the start of text as a number, saturated at LONG's largest.
LONG DecimalAt(std::string_view text) {
    constexpr long long kLargest = std::numeric_limits<LONG>::max();
    long long value = 0;
    for (char c : text) {
        if (!IsDigit(c))
            break;
        // The value is at most kLargest before this step, so ten times it plus a digit still fits
        // long long and the check below comes in time.
        value = value * 10 + (c - '0');
        if (value > kLargest)
            return static_cast<LONG>(kLargest);
    }
    return static_cast<LONG>(value);
}

// Calls visit with each line of text: LF ends a line, CR is dropped wherever it stands, and a line
// keeps at most kPOP3ListingLineChars characters.
template <class Visit> void ForEachLine(std::string_view text, Visit visit) {
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        line.clear();
        for (std::size_t i = start; i < end && line.size() < kPOP3ListingLineChars; ++i)
            if (text[i] != '\r')
                line += text[i];
        visit(std::string_view(line));
        // Steps over the LF. Without a last LF this passes the end and the loop stops; a text that
        // ends in LF gives no extra empty line.
        start = end + 1;
    }
}

} // namespace

LONG KVBPOP3MessageCount(std::string_view statAnswer) {
    for (std::size_t i = 0; i < statAnswer.size(); ++i)
        if (IsDigit(statAnswer[i]))
            return DecimalAt(statAnswer.substr(i));
    return 0;
}

void KVBPOP3FillUids(std::string_view listing, std::vector<KVBPOP3ClientEntry>& entries) {
    std::size_t next = 0;
    ForEachLine(listing, [&](std::string_view line) {
        std::size_t blank = line.find(' ');
        if (blank != std::string_view::npos && next < entries.size())
            entries[next++].uid = line.substr(blank + 1);
    });
}

void KVBPOP3FillSizes(std::string_view listing, std::vector<KVBPOP3ClientEntry>& entries) {
    std::size_t next = 0;
    ForEachLine(listing, [&](std::string_view line) {
        // Starting at 1 skips a leading blank: " 1 120" splits at index 2 and gives 120.
        std::size_t blank = line.find(' ', 1);
        if (blank == std::string_view::npos || next >= entries.size())
            return;
        std::string_view rest = line.substr(blank + 1);
        // DecimalAt stops at the first non-digit, so padding left in place would give size 0.
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        entries[next++].size = DecimalAt(rest);
    });
}

bool KVBPOP3OffersPipelining(std::string_view capabilities) {
    while (!capabilities.empty()) {
        const std::size_t end = std::min(capabilities.find('\n'), capabilities.size());
        const std::string_view line = capabilities.substr(0, end);
        if (vlm::EqualsNoCase(line.substr(0, line.find_first_of(" \r")), "PIPELINING"))
            return true;
        // The last line may lack its LF; end + 1 would then exceed the size, which remove_prefix
        // does not allow.
        capabilities.remove_prefix(std::min(end + 1, capabilities.size()));
    }
    return false;
}
