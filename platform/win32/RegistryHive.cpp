/*
 * Turns the text of a hive file into a tree of RegistryKey objects and back, and holds the
 * operations that look up and change keys and values in that tree. ParseHive splits the text into
 * lines and builds the tree section by section; the first error drops the whole tree and gives a
 * line number and a reason instead. FormatHive walks the tree from the root, each key before its
 * subkeys. The two halves depend on each other's details: the closing blank line, the escapes and
 * the terminator left off quoted strings must change on both sides together. Subkeys stay sorted
 * without regard to case, which the binary search relies on.
 */
#include "platform/win32/RegistryHive.h"

#include "platform/win32/CodePage.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace vlm {
namespace {
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegBinary = 3;
constexpr DWORD kRegDword = 4;
// Checked after a byte and its comma are written, so lines run slightly over. A continuation line
// holds 2 spaces and 25 bytes of 3 characters, 77 in all, before its backslash.
constexpr std::size_t kHexLineWidth = 76;

// Gives the first subkey not less than name, which is where name belongs and not proof that it
// exists. Callers must test for the end and compare the name before using the result.
auto FindSubkey(const std::vector<std::unique_ptr<RegistryKey>>& keys, std::string_view name) {
    return std::lower_bound(
        keys.begin(), keys.end(), name,
        [](const std::unique_ptr<RegistryKey>& k, std::string_view n) { return LessNoCase(k->Name(), n); });
}

// Takes an unsigned char so that UTF-8 bytes from 0x80 up do not turn negative and count as
// control characters.
bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// Length of the valid UTF-8 sequence starting at s[i], 0 when the bytes there are not one.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    char32_t ignored = 0;
    return vlm::Utf8SequenceLength(s, i, ignored);
}

// True when a quoted string carries s exactly without \x escapes.
bool IsPlainText(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = Utf8SequenceLength(s, i);
        if (n == 0 || IsControl(static_cast<unsigned char>(s[i])))
            return false;
        i += n;
    }
    return true;
}

void AppendHexByte(std::string& out, unsigned char b) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
}

// Control characters and bytes that are not valid UTF-8 become \x escapes. A newline in a name is
// thus written as \x0a and cannot break the one-line form the parser reads.
void AppendQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        char c = s[i];
        std::size_t n = Utf8SequenceLength(s, i);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (n == 0 || IsControl(static_cast<unsigned char>(c))) {
            out += "\\x";
            AppendHexByte(out, static_cast<unsigned char>(c));
            // An invalid byte has length 0; without this step the loop would never advance.
            n = 1;
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    out += '"';
}

// Picks the readable form only where the parser rebuilds the same bytes from it, and falls back to
// hex with the type number otherwise. REG_SZ data without a terminator becomes hex(1):, and a
// REG_DWORD that is not 4 bytes long becomes hex(4):.
void AppendValue(std::string& out, const RegistryValue& v) {
    std::size_t lineStart = out.size();
    if (v.name.empty())
        out += '@';
    else
        AppendQuoted(out, v.name);
    out += '=';
    const std::string& d = v.data;
    // The first NUL must also be the last byte. The quoted form leaves the terminator off and the
    // parser always adds one, so data with no NUL or with an inner one would change when read
    // back.
    if (v.type == kRegSz && !d.empty() && d.find('\0') == d.size() - 1 &&
        IsPlainText(std::string_view(d).substr(0, d.size() - 1))) {
        AppendQuoted(out, std::string_view(d).substr(0, d.size() - 1));
    } else if (v.type == kRegDword && d.size() == 4) {
        out += "dword:";
        // The data is little-endian and the text starts with the highest digit, so the bytes 12 00
        // 00 00 are written as dword:00000012.
        for (int i = 3; i >= 0; --i)
            AppendHexByte(out, static_cast<unsigned char>(d[i]));
    } else {
        if (v.type == kRegBinary) {
            out += "hex:";
        } else {
            static constexpr char kDigits[] = "0123456789abcdef";
            std::string type;
            // Testing for an empty string makes the loop run at least once, so type 0 gives "0".
            // Type 0x1f inserts f, then 1 before it.
            for (DWORD t = v.type; type.empty() || t != 0; t >>= 4)
                type.insert(type.begin(), kDigits[t & 0xF]);
            out += "hex(" + type + "):";
        }
        for (std::size_t i = 0; i < d.size(); ++i) {
            AppendHexByte(out, static_cast<unsigned char>(d[i]));
            // Leaves before the comma, since the parser rejects an empty item after a trailing
            // one.
            if (i + 1 == d.size())
                break;
            out += ',';
            if (out.size() - lineStart >= kHexLineWidth) {
                out += "\\\n  ";
                // The new line starts at its two-space indent, so the indent counts towards the
                // width.
                lineStart = out.size() - 2;
            }
        }
    }
    out += '\n';
}

// Writes a key, then its subtree. The root is passed with always false and gets a section only if
// it has values; subkeys are always written, because a key without values would otherwise vanish
// from the file. The blank line after each section is what the parser demands as proof that the
// section is complete.
void AppendKey(std::string& out, const RegistryKey& key, const std::string& path, bool always) {
    if (always || !key.Values().empty()) {
        out += '[' + path + "]\n";
        for (const RegistryValue& v : key.Values())
            AppendValue(out, v);
        out += '\n';
    }
    for (const auto& sub : key.Subkeys())
        AppendKey(out, *sub, path + '\\' + sub->Name(), true);
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 1..maxDigits hex digits and nothing else.
std::optional<DWORD> ParseHexNumber(std::string_view s, std::size_t maxDigits) {
    // Callers allow at most 8 digits, which is what a 32-bit DWORD holds without losing the upper
    // ones in the shift below.
    if (s.empty() || s.size() > maxDigits)
        return std::nullopt;
    DWORD n = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        n = n << 4 | static_cast<DWORD>(d);
    }
    return n;
}

// Reads one hive text line by line. The lines are views into the caller's text, which must outlive
// the parser. Run moves the tree out, so a parser serves one run.
class Parser {
public:
    Parser(std::string_view text, std::string_view rootName) : rootName_(rootName) {
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find('\n', start);
            // Without a further newline, end is npos and substr cuts the oversized length to the
            // rest of the text. A newline at the very end adds no empty line.
            std::string_view line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lines_.push_back(line);
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
    }

    HiveText Run(bool endsWithNewline) {
        // Comes first because a value cut in mid-line can still look valid: dword:00000012 cut to
        // dword:0000 would parse as 0.
        if (!endsWithNewline)
            return Fail(static_cast<int>(lines_.size()), "the file ends in the middle of a line");
        if (lines_.empty() || lines_[0] != "REGEDIT4")
            return Fail(1, "the first line is not REGEDIT4");
        root_ = std::make_unique<RegistryKey>();
        bool lastBlank = true;
        for (n_ = 1; n_ < lines_.size(); ++n_) {
            std::string_view line = Trim(lines_[n_]);
            if (line.empty()) {
                lastBlank = true;
                continue;
            }
            // A comment leaves lastBlank as it was, so one that follows the closing blank line
            // does not reopen the section.
            if (line.front() == ';')
                continue;
            lastBlank = false;
            // Taken before the line is parsed, because HexList moves n_ over continuation lines.
            // An error in continued hex data is therefore reported at the line where the value
            // begins.
            int at = static_cast<int>(n_) + 1;
            std::string why = line.front() == '['                          ? Section(line)
                              : line.front() == '"' || line.front() == '@' ? Value(line)
                                                                           : "unexpected text";
            if (!why.empty())
                return Fail(at, why);
        }
        // Catches a file cut exactly between two lines, which the newline check cannot see. A file
        // with no section at all passes and gives an empty root.
        if (section_ && !lastBlank)
            return Fail(static_cast<int>(lines_.size()),
                        "the last section is not closed by a blank line (the file seems cut short)");
        return HiveText{std::move(root_), 0, {}};
    }

private:
    HiveText Fail(int line, std::string why) { return HiveText{nullptr, line, std::move(why)}; }

    // Finds or creates each key the header names and makes the last one the current section. A
    // header naming only the root selects the root itself, and a repeated header continues the
    // existing key.
    std::string Section(std::string_view line) {
        if (line.size() < 2 || line.back() != ']')
            return "a section header without its closing ]";
        std::string_view path = line.substr(1, line.size() - 2);
        std::size_t cut = path.find('\\');
        if (!EqualsNoCase(path.substr(0, cut), rootName_))
            return "a section outside " + std::string(rootName_);
        RegistryKey* key = root_.get();
        // Sections come mostly in tree order: the keys the last header named are taken again as far as
        // this one names the same.
        std::size_t same = 0;
        for (std::size_t depth = 1; cut != std::string_view::npos; ++depth) {
            path.remove_prefix(cut + 1);
            cut = path.find('\\');
            std::string_view name = path.substr(0, cut);
            if (name.empty())
                return "an empty key name in a section header";
            if (depth > kMaxRegistryKeyDepth)
                return "a key nested deeper than " + std::to_string(kMaxRegistryKeyDepth) + " levels";
            // After Software\A\X, the header Software\A\Y takes Software and A from lastPath_
            // (same becomes 2), fails on X and adds only Y. From then on same equals the size of
            // lastPath_, so deeper names go to AddSubkey.
            if (same == depth - 1 && same < lastPath_.size() && EqualsNoCase(lastPath_[same]->Name(), name)) {
                key = lastPath_[same++];
                continue;
            }
            // Drops the keys of the previous header from the first differing name down, so that
            // lastPath_ describes one single path. Its raw pointers stay valid while siblings are
            // added, as the tree holds keys through unique_ptr.
            lastPath_.resize(depth - 1);
            bool added = false;
            key = &key->AddSubkey(name, added);
            lastPath_.push_back(key);
            same = depth;
        }
        // Needed when the header is a leading part of the last one: Software after Software\A must
        // leave one entry.
        lastPath_.resize(same);
        section_ = key;
        return {};
    }

    // Reads the quoted string at line[pos] into out and moves pos past its closing quote.
    static std::string Quoted(std::string_view line, std::size_t& pos, std::string& out) {
        // The increment steps over the opening quote at first, and later over the last character
        // of an escape.
        for (++pos; pos < line.size(); ++pos) {
            std::size_t special = pos;
            while (special < line.size() && line[special] != '"' && line[special] != '\\')
                ++special;
            out.append(line.substr(pos, special - pos));
            if ((pos = special) == line.size())
                break;
            char c = line[pos];
            if (c == '"') {
                ++pos;
                return {};
            }
            if (++pos == line.size())
                break;
            c = line[pos];
            if (c == '\\' || c == '"') {
                out += c;
            } else if (c == 'x' && pos + 2 < line.size() && HexDigit(line[pos + 1]) >= 0 &&
                       HexDigit(line[pos + 2]) >= 0) {
                // \x41 gives 4 << 4 | 1 = 0x41. Moving by 2 leaves pos on the second digit, and
                // the loop steps past it.
                out += static_cast<char>(HexDigit(line[pos + 1]) << 4 | HexDigit(line[pos + 2]));
                pos += 2;
            } else {
                return std::string("an unknown escape \\") + c + " in a quoted string";
            }
        }
        return "a quoted string without its closing quote";
    }

    std::string Value(std::string_view line) {
        if (!section_)
            return "a value before the first section";
        RegistryValue v;
        // Skips the @ of the default value, whose name stays empty.
        std::size_t pos = 1;
        if (line.front() == '"') {
            pos = 0;
            if (std::string why = Quoted(line, pos, v.name); !why.empty())
                return why;
        }
        std::string_view data = Trim(line.substr(pos));
        if (!data.starts_with('='))
            return "a value name not followed by =";
        data = Trim(data.substr(1));
        if (data.starts_with('"')) {
            pos = 0;
            if (std::string why = Quoted(data, pos, v.data); !why.empty())
                return why;
            if (pos != data.size())
                return "text after a quoted string";
            v.type = kRegSz;
            // Restores the terminator that AppendValue left off.
            v.data += '\0';
        } else if (data.starts_with("dword:")) {
            auto n = ParseHexNumber(data.substr(6), 8);
            if (!n)
                return "a dword that is not 1 to 8 hex digits";
            v.type = kRegDword;
            // Lowest byte first, the reverse of the order AppendValue prints.
            for (int i = 0; i < 4; ++i)
                v.data += static_cast<char>(*n >> (8 * i) & 0xFF);
        } else if (data.starts_with("hex:")) {
            v.type = kRegBinary;
            if (std::string why = HexList(data.substr(4), v.data); !why.empty())
                return why;
        } else if (data.starts_with("hex(")) {
            std::size_t close = data.find("):");
            auto type =
                close == std::string_view::npos ? std::nullopt : ParseHexNumber(data.substr(4, close - 4), 8);
            if (!type)
                return "a hex(type) that is not 1 to 8 hex digits";
            v.type = *type;
            if (std::string why = HexList(data.substr(close + 2), v.data); !why.empty())
                return why;
        } else {
            return "value data that is neither a quoted string, dword: nor hex:";
        }
        // A name that appears twice in a section keeps its first position and takes the later type
        // and data.
        section_->SetValue(v.name, v.type, std::move(v.data));
        return {};
    }

    // Reads comma-separated bytes, following lines that end in "\".
    std::string HexList(std::string_view first, std::string& out) {
        std::string list(Trim(first));
        // Joins the lines before splitting at commas. Advancing n_ here also keeps Run from
        // reading the continuation lines as values of their own.
        while (!list.empty() && list.back() == '\\') {
            list.pop_back();
            if (n_ + 1 == lines_.size())
                return "hex data continued past the end of the file";
            std::string_view next = Trim(lines_[++n_]);
            if (next.empty())
                return "hex data continued by a blank line";
            list += next;
        }
        // An empty list is valid and means a value with zero bytes.
        if (Trim(list).empty())
            return {};
        for (std::size_t start = 0;;) {
            std::size_t comma = list.find(',', start);
            auto byte = ParseHexNumber(Trim(std::string_view(list).substr(start, comma - start)), 2);
            if (!byte)
                return "hex data with an item that is not 1 or 2 hex digits";
            out += static_cast<char>(*byte);
            if (comma == std::string::npos)
                return {};
            start = comma + 1;
        }
    }

    std::string_view rootName_;
    std::vector<std::string_view> lines_;
    // Zero-based index of the line being read, shared by Run and HexList.
    std::size_t n_ = 0;
    std::unique_ptr<RegistryKey> root_;
    // Null until the first section header; afterwards points into the tree that root_ owns.
    RegistryKey* section_ = nullptr;
    // The keys the last section header named, from the root's child down.
    std::vector<RegistryKey*> lastPath_;
};
} // namespace

const RegistryKey* RegistryKey::Subkey(std::string_view name) const {
    auto it = FindSubkey(subkeys_, name);
    return it != subkeys_.end() && EqualsNoCase((*it)->Name(), name) ? it->get() : nullptr;
}

RegistryKey* RegistryKey::Subkey(std::string_view name) {
    return const_cast<RegistryKey*>(std::as_const(*this).Subkey(name));
}

// Returns the existing key, with the case it already has, or inserts a new one at its sorted
// place; added tells which. The reference survives later insertions, which move only the
// unique_ptrs.
RegistryKey& RegistryKey::AddSubkey(std::string_view name, bool& added) {
    // Keys read in their written order come after every subkey so far.
    const bool last = subkeys_.empty() || LessNoCase(subkeys_.back()->Name(), name);
    auto it = last ? subkeys_.end() : FindSubkey(subkeys_, name);
    added = it == subkeys_.end() || !EqualsNoCase((*it)->Name(), name);
    if (added)
        it = subkeys_.insert(it, std::make_unique<RegistryKey>(std::string(name)));
    return **it;
}

// Destroys the key with its whole subtree, so pointers to any key below it become invalid.
bool RegistryKey::RemoveSubkey(std::string_view name) {
    auto it = FindSubkey(subkeys_, name);
    if (it == subkeys_.end() || !EqualsNoCase((*it)->Name(), name))
        return false;
    subkeys_.erase(it);
    return true;
}

// A linear search, since values are kept in the order they were set and not sorted. The pointer is
// only good until values are added or removed.
const RegistryValue* RegistryKey::Value(std::string_view name) const {
    for (const RegistryValue& v : values_)
        if (EqualsNoCase(v.name, name))
            return &v;
    return nullptr;
}

void RegistryKey::SetValue(std::string_view name, DWORD type, std::string data) {
    // Overwrites in place, so the value keeps its position and the spelling of its name.
    if (auto* v = const_cast<RegistryValue*>(Value(name))) {
        v->type = type;
        v->data = std::move(data);
    } else {
        values_.push_back(RegistryValue{std::string(name), type, std::move(data)});
    }
}

bool RegistryKey::RemoveValue(std::string_view name) {
    auto it = std::find_if(values_.begin(), values_.end(),
                           [&](const RegistryValue& v) { return EqualsNoCase(v.name, name); });
    if (it == values_.end())
        return false;
    values_.erase(it);
    return true;
}

HiveText ParseHive(std::string_view text, std::string_view rootName) {
    if (text.empty())
        return HiveText{nullptr, 1, "the file is empty"};
    return Parser(text, rootName).Run(!text.empty() && text.back() == '\n');
}

std::string FormatHive(const RegistryKey& root, std::string_view rootName) {
    std::string out = "REGEDIT4\n\n";
    // An empty root yields just the REGEDIT4 line and a blank one, which ParseHive reads back as
    // an empty tree.
    AppendKey(out, root, std::string(rootName), false);
    return out;
}
} // namespace vlm
