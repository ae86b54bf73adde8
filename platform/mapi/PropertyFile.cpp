/*
 * Reads text files of tagged properties into sections, and writes a single numeric property back
 * by editing the text itself. LoadPropertyFile checks the file's kind and size and hands its whole
 * text to ParsePropertyText, which sorts the lines into sections, failures, settings and
 * properties; ParseValue then turns a property's text into bytes or a number by the type in its
 * tag. A parse that fails leaves the sections read up to the bad line in the output.
 * WriteNumberProperty does not go through the parser, yet follows the same rules for sections and
 * text blocks, so the two have to change together.
 */
#include "platform/mapi/PropertyFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace vlm::mapi {
namespace {

// Seconds from 1601-01-01, where FILETIME counts begin, to 1970-01-01, where time_t begins.
constexpr int64_t kUnixEpochAsFileTimeSeconds = 11644473600;

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Takes decimal with an optional sign, or hex after 0x. Hex goes through the unsigned conversion
// so that values with the top bit set still fit: 0xFFFFFFFFFFFFFFFF gives -1, where strtoll would
// report a range error.
bool ParseNumber(const std::string& text, int64_t& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) {
        const unsigned long long value = std::strtoull(text.c_str() + 2, &end, 16);
        out = static_cast<int64_t>(value);
    } else {
        out = std::strtoll(text.c_str(), &end, 10);
    }
    // errno catches a value out of range, which is why it is cleared above; the end pointer
    // catches trailing text, so "12a" fails.
    return errno == 0 && end && *end == '\0';
}

bool ParseHex(const std::string& text, std::string& out) {
    if (text.size() % 2 != 0)
        return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

// \\ \r \n \t and \xHH; any other backslash stays as it is.
bool Unescape(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char next = text[++i];
        switch (next) {
        case '\\':
            out.push_back('\\');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'x': {
            // Both digits must lie inside the text: in "\x41" i stands at 1 and i + 2 = 3 is below
            // the size 4, while "\x4" has size 3 and fails.
            if (i + 2 >= text.size())
                return false;
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
            break;
        }
        default:
            out.push_back('\\');
            out.push_back(next);
        }
    }
    return true;
}

// Reads "YYYY-MM-DD hh:mm:ss" as UTC and gives 100-nanosecond units since 1601, so "1970-01-01
// 00:00:00" becomes 116444736000000000. Text of another form is tried as a plain number, taken as
// such a count already.
bool ParseTime(const std::string& text, int64_t& out) {
    std::tm parts{};
    char rest = 0;
    // The closing %c matches only if something follows the seconds; the count is then 7 instead of
    // 6 and the text is not taken as a date.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &rest) != 6)
        return ParseNumber(text, out);
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    const time_t seconds = timegm(&parts);
    out = (static_cast<int64_t>(seconds) + kUnixEpochAsFileTimeSeconds) * 10000000;
    return true;
}

// The type in the tag's low half decides how the text is read. Only texts and binaries may come
// from a block, and a block's content is stored as it stands, without escapes or hex decoding. A
// type that is not listed fails, which makes the whole file unreadable.
bool ParseValue(ULONG tag, const std::string& raw, bool block, StoredProp& prop) {
    prop.tag = tag;
    switch (PROP_TYPE(tag)) {
    case PT_STRING8:
        if (block) {
            prop.bytes = raw;
            return true;
        }
        return Unescape(raw, prop.bytes);
    case PT_BINARY:
        if (block) {
            prop.bytes = raw;
            return true;
        }
        return ParseHex(raw, prop.bytes);
    case PT_OBJECT:
        prop.bytes = raw;
        return !block && !raw.empty();
    case PT_I2:
    case PT_LONG:
    case PT_BOOLEAN:
    case PT_I8:
    case PT_ERROR:
        return !block && ParseNumber(raw, prop.number);
    case PT_SYSTIME:
        return !block && ParseTime(raw, prop.number);
    default:
        return false;
    }
}

std::string StripCr(std::string line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Exactly ten characters, 0x and eight hex digits. A shorter name such as "0x1A" is no tag, and
// the parser files its line under settings.
bool IsTagText(const std::string& name) {
    if (name.size() != 10 || name[0] != '0' || (name[1] != 'x' && name[1] != 'X'))
        return false;
    for (std::size_t i = 2; i < name.size(); ++i)
        if (HexDigit(name[i]) < 0)
            return false;
    return true;
}

} // namespace

// Compares the whole tag, type included, so the same property id with another type is not found.
// The pointer leads into the list and is good only until the list changes.
const StoredProp* FindProp(const PropList& props, ULONG tag) {
    for (const StoredProp& prop : props)
        if (prop.tag == tag)
            return &prop;
    return nullptr;
}

void PutProp(PropList& props, StoredProp prop) {
    for (StoredProp& existing : props)
        if (existing.tag == prop.tag) {
            existing = std::move(prop);
            return;
        }
    props.push_back(std::move(prop));
}

// An empty optional means nothing was set up; a line that sets a code of 0 gives S_OK instead, so
// callers test the optional and not the code.
std::optional<HRESULT> PropSection::Failure(const std::string& name) const {
    auto found = failures.find(name);
    if (found == failures.end())
        return std::nullopt;
    return found->second;
}

// A missing setting and one with an empty value both give an empty string.
std::string PropSection::Setting(const std::string& name) const {
    auto found = settings.find(name);
    return found == settings.end() ? std::string() : found->second;
}

// Skips the top section by its address, so asking for the kind "" does not return it. The pointers
// lead into `sections` and end with any change to that vector.
std::vector<const PropSection*> PropertyFile::SectionsOf(const std::string& kind) const {
    std::vector<const PropSection*> found;
    for (const PropSection& section : sections)
        if (section.kind == kind && &section != &sections.front())
            found.push_back(&section);
    return found;
}

HRESULT ParsePropertyText(const std::string& text, PropertyFile& out) {
    out.sections.assign(1, PropSection{});
    // Where each tag of the current section sits, so that a file of many properties reads in linear time.
    std::unordered_map<ULONG, std::size_t> positions;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = StripCr(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3)
                return MAPI_E_CORRUPT_DATA;
            // Positions count within one section, so they start afresh here; the same tag may
            // stand in several sections without one replacing the other.
            out.sections.push_back(PropSection{line.substr(1, line.size() - 2), {}, {}, {}});
            positions.clear();
            continue;
        }
        // The first ": " divides the line, so a value may contain more of them. The space is
        // required even before an empty value: "Name:" without it is corrupt.
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos || colon == 0)
            return MAPI_E_CORRUPT_DATA;
        const std::string name = line.substr(0, colon);
        const std::string value = line.substr(colon + 2);
        PropSection& section = out.sections.back();
        if (name[0] == '!') {
            int64_t code = 0;
            if (!ParseNumber(value, code))
                return MAPI_E_CORRUPT_DATA;
            section.failures[name.substr(1)] = static_cast<HRESULT>(code);
            continue;
        }
        if (!IsTagText(name)) {
            section.settings[name] = value;
            continue;
        }
        const ULONG tag = static_cast<ULONG>(std::strtoul(name.c_str() + 2, nullptr, 16));
        std::string raw = value;
        bool block = false;
        // "<<END" starts a block that runs to a line reading just "END". A value of "<<" alone
        // names no mark and stays ordinary text. Inside the block, empty lines and lines starting
        // with # or [ are content.
        if (value.size() > 2 && value.compare(0, 2, "<<") == 0) {
            const std::string mark = value.substr(2);
            raw.clear();
            bool ended = false;
            // Line breaks go between lines and not after the last: the lines a and b give
            // "a\r\nb". A flag is needed because `raw` is also empty after a first line that is
            // empty.
            bool first = true;
            while (std::getline(lines, line)) {
                line = StripCr(line);
                if (line == mark) {
                    ended = true;
                    break;
                }
                if (!first)
                    raw.append("\r\n");
                raw.append(line);
                first = false;
            }
            if (!ended)
                return MAPI_E_CORRUPT_DATA;
            block = true;
        }
        StoredProp prop;
        if (!ParseValue(tag, raw, block, prop))
            return MAPI_E_CORRUPT_DATA;
        // The size is the index the property gets if it is new. For a repeated tag the later value
        // wins but keeps the earlier one's place in the order.
        const auto [position, added] = positions.try_emplace(prop.tag, section.props.size());
        if (added)
            section.props.push_back(std::move(prop));
        else
            section.props[position->second] = std::move(prop);
    }
    return S_OK;
}

HRESULT LoadPropertyFile(const std::string& path, PropertyFile& out) {
    struct stat info {};
    // These checks come before the file is opened, so a directory or an oversized file is never
    // read.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return MAPI_E_NOT_FOUND;
    if (static_cast<std::size_t>(info.st_size) > kMaxPropertyFileBytes)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return MAPI_E_NO_ACCESS;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return ParsePropertyText(text, out);
}

// Works on the text line by line, so that comments, order and the spelling of other values survive
// the change.
HRESULT WriteNumberProperty(const std::string& path, ULONG tag, int64_t value) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return MAPI_E_NOT_FOUND;
    char tagText[16];
    std::snprintf(tagText, sizeof tagText, "0x%08X", static_cast<unsigned>(tag));
    const std::string newLine = std::string(tagText) + ": " + std::to_string(value);
    std::string result;
    std::string line;
    bool replaced = false;
    bool inTop = true;
    // The end mark of the block being passed over: its lines are a value's text, never properties.
    std::string blockMark;
    while (std::getline(in, line)) {
        const std::string bare = StripCr(line);
        if (!blockMark.empty()) {
            if (bare == blockMark)
                blockMark.clear();
            result.append(line).push_back('\n');
            continue;
        }
        if (!bare.empty() && bare[0] == '[')
            inTop = false;
        // The same test for a block's start as in ParsePropertyText, made in every section, since
        // a line inside a block may look like a section header or a property.
        if (const std::size_t colon = bare.find(": ");
            colon != std::string::npos && IsTagText(bare.substr(0, colon)) && bare.size() > colon + 4 &&
            bare.compare(colon + 2, 2, "<<") == 0) {
            blockMark = bare.substr(colon + 4);
            result.append(line).push_back('\n');
            continue;
        }
        // The length is tested first because compare throws when its start lies past the end. Tags
        // are compared as numbers, so 0x0e070003 in the file matches the tag written as
        // 0x0E070003. Once a section header has passed, nothing matches.
        const bool sameTag = inTop && !replaced && bare.size() > 12 && bare.compare(10, 2, ": ") == 0 &&
                             IsTagText(bare.substr(0, 10)) &&
                             std::strtoul(bare.c_str() + 2, nullptr, 16) == tag;
        result.append(sameTag ? newLine : line).push_back('\n');
        replaced = replaced || sameTag;
    }
    // A new line goes to the very front, because at the end it would fall into the last section.
    if (!replaced)
        result.insert(0, newLine + "\n");
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << result;
        // A failed write must stop here, before the rename puts an incomplete file in place of the
        // good one. The braces close the stream before the rename.
        if (!out.flush())
            return MAPI_E_CALL_FAILED;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return MAPI_E_CALL_FAILED;
    }
    return S_OK;
}

} // namespace vlm::mapi
