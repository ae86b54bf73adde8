/*
 * Shapes the text that goes into converted messages: header fields, address lists and attachment
 * names. Header text runs through ForEachLine, whose lines are either joined into one field or
 * written out as a block. No state is kept between calls, but KVBMAPIAppendAddress relies on its
 * list having been built by its own earlier calls.
 */
#include "connectors/stores/MAPIText.h"
#include "platform/win32/AsciiCase.h"

#include <algorithm>
#include <cctype>

namespace {

// The value's lines with CRs dropped; a trailing LF gives a last empty line.
template <class Each> void ForEachLine(std::string_view value, Each each) {
    std::size_t start = 0;
    // The callback runs at least once: an empty value gives one empty line, and "a\r\nb" gives "a"
    // and "b".
    for (;;) {
        const std::size_t end = value.find('\n', start);
        std::string line(
            value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        each(line);
        if (end == std::string_view::npos)
            return;
        start = end + 1;
    }
}

// Nothing replaces the line ends: "a\r\n b" becomes "a b", but "a\r\nb" becomes "ab".
std::string Joined(std::string_view value) {
    std::string joined;
    ForEachLine(value, [&](const std::string& line) { joined += line; });
    return joined;
}

std::string Quoted(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        // The backslash is escaped as well, or a name ending in one would escape the closing
        // quote.
        if (c == '"' || c == '\\')
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

} // namespace

void KVBMAPIWriteHeaderField(std::string& buffer, std::string_view name, std::string_view value) {
    if (!name.empty()) {
        buffer.append(Joined(name)).append(": ").append(Joined(value)).append("\r\n");
        return;
    }
    bool lastEmpty = true;
    ForEachLine(value, [&](const std::string& line) {
        buffer.append(line).append("\r\n");
        lastEmpty = line.empty();
    });
    // "A: 1" still needs its empty line here, while "A: 1\n" has already written one from its
    // last, empty line.
    if (!lastEmpty)
        buffer.append("\r\n");
}

void KVBMAPIEnsureLineEnd(std::string& buffer) {
    const std::size_t n = buffer.size();
    if (n > 2 && buffer[n - 1] != '\n' && buffer[n - 2] != '\r')
        buffer.append("\r\n");
}

void KVBMAPIAppendAddress(std::string_view name, std::string_view address, std::string& list) {
    std::string entry;
    if (!name.empty() && !address.empty())
        entry = vlm::EqualsNoCase(name, address) ? std::string(address)
                                                 : Quoted(name) + " <" + std::string(address) + ">";
    else
        entry = name.empty() ? address : name;
    if (!list.empty())
        list.push_back(';');
    // The list before holds no "SMTP:" and ends in ';', which no "SMTP:" can span: removing each one
    // as it completes, byte by byte, leaves what repeated removal over the whole list would.
    static constexpr std::string_view kPrefix = "SMTP:";
    // In "SMSMTP:TP:x" the inner prefix goes first and leaves "SM"; "TP:" then completes a second
    // one, which goes too, and only "x" is added. The match is case-sensitive.
    for (char c : entry) {
        list.push_back(c);
        if (list.size() >= kPrefix.size() &&
            std::string_view(list).substr(list.size() - kPrefix.size()) == kPrefix)
            list.resize(list.size() - kPrefix.size());
    }
}

std::string KVBMAPISanitizeFileName(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::string();
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    std::string cleaned;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Tested before the control bytes below, which would turn these three into "_".
        if (c == '\r' || c == '\n' || c == '\t')
            continue;
        if (byte < 0x20 || std::string_view("<>:\"/\\|,?").find(c) != std::string_view::npos)
            cleaned.push_back('_');
        else
            cleaned.push_back(c);
    }
    std::string result;
    for (std::size_t i = 0; i < cleaned.size(); ++i) {
        result.push_back(cleaned[i]);
        // Skips only the second blank of a pair, so two blanks become one, but three or four
        // become two.
        if (cleaned[i] == ' ' && i + 1 < cleaned.size() && cleaned[i + 1] == ' ')
            ++i;
    }
    return result;
}
