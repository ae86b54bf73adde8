/*
 * Converts folder names between the ANSI code page and the IMAP form, where printable ASCII stands
 * for itself, "&-" means "&", and other characters go as base64 of UTF-16 units between "&" and
 * "-". Decoding is strict and refuses spellings the encoder would not produce. ImapFolderOnWire
 * relies on that strictness to tell an encoded name from a plain one.
 */
#include "framework/text/ImapFolderName.h"

#include "platform/win32/CodePage.h"

#include <cstring>

namespace {
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == ',')
        return 63;
    return -1;
}

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Decodes the run that starts at name[i] (just after "&") up to its "-", appending to wide; i ends
// just after the "-".
bool DecodeRun(std::string_view name, std::size_t& i, std::u16string& wide) {
    // At most 15 bits wait when 6 more arrive, so 24 bits hold all that is pending. "AOk" gives 18
    // bits: the first 16 are U+00E9 and the last two are zero padding.
    uint32_t bits = 0;
    int bitCount = 0;
    for (; i < name.size() && name[i] != '-'; ++i) {
        const int value = Base64Value(name[i]);
        if (value < 0)
            return false;
        bits = (bits << 6 | static_cast<uint32_t>(value)) & 0xFFFFFF;
        bitCount += 6;
        if (bitCount >= 16) {
            bitCount -= 16;
            const auto unit = static_cast<char16_t>(bits >> bitCount);
            // NUL is refused, and printable ASCII must be written directly, not inside a run.
            if (unit == 0 || (unit >= 0x20 && unit <= 0x7E))
                return false;
            wide.push_back(unit);
        }
    }
    // A run must have its "-", no surplus digit (6 or more bits left over), and only zeros as
    // padding.
    if (i == name.size() || bitCount >= 6 || (bits & ((1u << bitCount) - 1)) != 0)
        return false;
    ++i;
    return true;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

void EncodeRun(std::u16string_view units, std::string& out) {
    out += '&';
    uint32_t bits = 0;
    int bitCount = 0;
    for (char16_t unit : units) {
        // At most 4 bits are left from the unit before, so 20 of the 24 kept are in use.
        bits = (bits << 16 | unit) & 0xFFFFFF;
        bitCount += 16;
        while (bitCount >= 6) {
            bitCount -= 6;
            out += kBase64[(bits >> bitCount) & 63];
        }
    }
    // Fills the last digit with zero bits on the right. U+00E9 gives "A" and "O", then the
    // remaining 1001 becomes 100100, which is "k".
    if (bitCount > 0)
        out += kBase64[(bits << (6 - bitCount)) & 63];
    out += '-';
}

bool SurrogatesPaired(std::u16string_view wide) {
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (IsHighSurrogate(wide[i]) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1]))
            ++i;
        else if (IsHighSurrogate(wide[i]) || IsLowSurrogate(wide[i]))
            return false;
    }
    return true;
}
} // namespace

namespace vlm {
std::optional<std::string> DecodeImapFolderName(std::string_view name) {
    std::u16string wide;
    bool afterRun = false;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c >= 0x7F)
            return std::nullopt;
        if (c != '&') {
            wide.push_back(c);
            afterRun = false;
            ++i;
        } else if (i + 1 < name.size() && name[i + 1] == '-') {
            wide.push_back(u'&');
            afterRun = false;
            i += 2;
        } else {
            // Two runs in a row are refused, because the encoder writes neighbouring characters as
            // a single run.
            if (afterRun)
                return std::nullopt;
            ++i;
            if (!DecodeRun(name, i, wide))
                return std::nullopt;
            afterRun = true;
        }
    }
    // Bytes from U+DC80..U+DCFF would come out raw, so a lone surrogate is no text to show.
    if (!SurrogatesPaired(wide))
        return std::nullopt;
    return WideToAnsi(wide);
}

std::optional<std::string> EncodeImapFolderName(std::string_view name) {
    const std::u16string wide = AnsiToWide(name);
    // A byte that is no UTF-8 comes in as a lone surrogate.
    if (!SurrogatesPaired(wide))
        return std::nullopt;
    std::string encoded;
    for (std::size_t i = 0; i < wide.size();) {
        const char16_t c = wide[i];
        if (c == 0)
            return std::nullopt;
        if (c >= 0x20 && c <= 0x7E) {
            encoded += c == u'&' ? std::string("&-") : std::string(1, static_cast<char>(c));
            ++i;
            continue;
        }
        // Takes the longest possible stretch, surrogate pairs included, so that no two runs touch
        // and DecodeImapFolderName accepts the result.
        std::size_t end = i;
        while (end < wide.size() && (wide[end] < 0x20 || wide[end] > 0x7E) && wide[end] != 0)
            ++end;
        EncodeRun(std::u16string_view(wide).substr(i, end - i), encoded);
        i = end;
    }
    return encoded;
}

std::optional<std::string> ImapFolderOnWire(std::string_view folder) {
    // A name that decodes is taken as already encoded: "A&-B" stays as it is, while "A&B" fails to
    // decode and becomes "A&-B".
    if (DecodeImapFolderName(folder))
        return std::string(folder);
    return EncodeImapFolderName(folder);
}
} // namespace vlm

// Returns name itself when it is null, does not decode or decodes to the same text, leaving out
// untouched. Otherwise the result is the text held in out, so the caller must keep both name and
// out while using it.
const char* KVBDecodeImapFolderName(const char* name, CKVBTextBuffer<256>& out) {
    if (!name)
        return name;
    const std::optional<std::string> decoded = vlm::DecodeImapFolderName(name);
    if (!decoded || *decoded == name)
        return name;
    out.Clear();
    out.AppendBytes(decoded->data(), static_cast<int>(decoded->size()));
    return out.CStr();
}
