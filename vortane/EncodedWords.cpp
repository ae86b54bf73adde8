// The decoding and encoding of CKVBHeaderCharset (see HeaderCharset.h).
#include "vortane/HeaderCharset.h"

#include "platform/win32/CodePage.h"
#include "vortane/Base64.h"
#include "vortane/QEncoding.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

constexpr std::string_view kCharsetSeparators = "\"(),/:;<>=?@[\\]";

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

bool EndsCharsetName(unsigned char c) {
    return IsControl(c) || c == ' ' ||
           kCharsetSeparators.find(static_cast<char>(c)) != std::string_view::npos;
}

bool StartsWord(std::string_view text, std::size_t at) {
    return text.compare(at, 2, "=?") == 0;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Moves at over a LF and the spaces and TABs after it.
void SkipLineBreak(std::string_view text, std::size_t& at) {
    ++at;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
}

// True when the "=?" at text[at] opens a word that decoding reads to its "?="; lastClose is where
// the value's last "?=" starts.
bool WordClosesAt(std::string_view text, std::size_t at, std::size_t lastClose) {
    std::size_t k = at + 2;
    while (k < text.size() && !EndsCharsetName(static_cast<unsigned char>(text[k])))
        ++k;
    if (k + 2 >= text.size() || text[k] != '?' || text[k + 2] != '?')
        return false;
    return lastClose != std::string_view::npos && lastClose >= k + 3;
}

// RFC 6532: header text that is valid UTF-8 with bytes above 0x7F is UTF-8, whatever else the
// message declares. Text of 7-bit bytes only is no sign of UTF-8.
bool IsEightBitUtf8(std::string_view bytes) {
    bool eightBit = false;
    char32_t codePoint = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = vlm::Utf8SequenceLength(bytes, at, codePoint);
        if (length == 0)
            return false;
        eightBit = eightBit || length > 1;
        at += length;
    }
    return eightBit;
}

LONG AnsiCodePage() {
    return static_cast<LONG>(GetACP());
}

} // namespace

const std::string* CKVBHeaderCharset::KVBDecodeEncodedWords(std::string_view text) {
    contentCharset_.reset();
    return DecodeWords(text);
}

const std::string* CKVBHeaderCharset::DecodeWords(std::string_view text) {
    wordCharset_ = 0;
    output_.clear();
    // Decoding seldom lengthens a text; sized once, a long one is not copied as it grows. A drain
    // takes it piece by piece instead.
    if (!drain_)
        output_.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size() && (IsControl(static_cast<unsigned char>(text[at])) || text[at] == ' '))
        ++at;
    // One search from the end tells every word whether a "?=" follows it, so a value of many
    // unclosed words costs one pass.
    const std::size_t lastClose = text.rfind("?=");
    bool afterWord = false;
    while (at < text.size()) {
        if (StartsWord(text, at)) {
            const std::size_t start = at;
            wordCharset_ = 0;
            defaultTextEncoding_ = 0;
            const WordEnd end = DecodeWord(text, at, lastClose);
            afterWord = end == WordEnd::Closed;
            if (end != WordEnd::Closed) {
                wordCharset_ = 0;
                defaultTextEncoding_ = 0;
                AppendPlain(text.substr(start, at - start));
            }
            continue;
        }
        if (afterWord) {
            // RFC 2047 6.2: blanks between adjacent encoded words are not part of the text.
            std::size_t next = at;
            while (next < text.size() && IsBlank(text[next]))
                ++next;
            afterWord = false;
            if (next > at && StartsWord(text, next) && WordClosesAt(text, next, lastClose)) {
                at = next;
                continue;
            }
        }
        const std::size_t runStart = at;
        const std::size_t runEnd = std::min(text.find('=', at + 1), text.size());
        const std::string_view run = text.substr(runStart, runEnd - runStart);
        at = runEnd;
        // Unfolding removes the line break only; the blanks that follow it stay (RFC 5322 2.2.3).
        if (run.find_first_of("\r\n") == std::string_view::npos) {
            AppendPlain(run);
        } else {
            std::string unfolded;
            unfolded.reserve(run.size());
            std::ranges::copy_if(run, std::back_inserter(unfolded),
                                 [](char c) { return c != '\r' && c != '\n'; });
            AppendPlain(unfolded);
        }
    }
    if (output_ == text)
        return nullptr;
    return &output_;
}

CKVBHeaderCharset::WordEnd CKVBHeaderCharset::DecodeWord(std::string_view text, std::size_t& at,
                                                         std::size_t lastClose) {
    at += 2;
    const std::size_t nameStart = at;
    while (at < text.size() && !EndsCharsetName(static_cast<unsigned char>(text[at])))
        ++at;
    wordCharset_ = KVBCharsetNameToCodePage(text.substr(nameStart, at - nameStart));
    if (at >= text.size() || text[at] != '?')
        return WordEnd::Malformed;
    ++at;
    if (at >= text.size())
        return WordEnd::Malformed;
    switch (text[at++]) {
    case 'B':
    case 'b':
        defaultTextEncoding_ = 2;
        break;
    case 'Q':
    case 'q':
        defaultTextEncoding_ = 1;
        break;
    default:
        defaultTextEncoding_ = 0;
        break;
    }
    if (at >= text.size() || text[at] != '?')
        return WordEnd::Malformed;
    ++at;
    if (lastClose == std::string_view::npos || lastClose < at)
        return WordEnd::Unclosed;
    std::string piece;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\r') {
            ++at;
        } else if (c == '\n') {
            SkipLineBreak(text, at);
        } else if (c == ' ') {
            AppendDecodedPiece(piece);
            AppendPlain(" ");
            piece.clear();
            ++at;
        } else if (c == '?') {
            if (at + 1 < text.size() && text[at + 1] == '=') {
                AppendDecodedPiece(piece);
                at += 2;
                return WordEnd::Closed;
            }
            ++at;
        } else {
            piece += c;
            ++at;
        }
    }
    return WordEnd::Unclosed;
}

void CKVBHeaderCharset::AppendDecodedPiece(std::string_view piece) {
    const LONG source = KVBHeaderCharsetCodePage(AnsiCodePage());
    int result = -1;
    std::string decoded;
    if (defaultTextEncoding_ == 2) {
        std::vector<char> buffer(3 * ((piece.size() + 3) / 4) + 1);
        std::size_t count = 0;
        result = KVBBase64Decode(piece, buffer, count);
        decoded.assign(buffer.data(), count);
    } else if (defaultTextEncoding_ == 1) {
        result = vlm::QDecode(piece, decoded);
    }
    if (result == 0 && source > 0)
        KVBAppendConverted(output_, source, AnsiCodePage(), decoded);
    else
        output_.append(piece);
    DrainOutput();
}

void CKVBHeaderCharset::AppendPlain(std::string_view bytes) {
    const LONG ansi = AnsiCodePage();
    const LONG source = IsEightBitUtf8(bytes) ? static_cast<LONG>(CP_UTF8) : KVBHeaderCharsetCodePage(ansi);
    KVBAppendConverted(output_, source, ansi, bytes);
    DrainOutput();
}

const std::string* CKVBHeaderCharset::KVBEncodeEncodedWords(std::string_view text) {
    output_.clear();
    const bool hasEightBit =
        std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
    if (defaultTextEncoding_ == 1 || defaultTextEncoding_ == 2)
        return hasEightBit ? EncodeWord(text) : nullptr;
    if (defaultTextEncoding_ > 2 || (defaultTextEncoding_ < 0 && hasEightBit))
        return nullptr;
    return ConvertUnencoded(text, hasEightBit);
}

const std::string* CKVBHeaderCharset::EncodeWord(std::string_view text) {
    const LONG ansi = AnsiCodePage();
    std::string name;
    const LONG header = KVBHeaderCharsetOfCodePage(ansi, name);
    if (header <= 0)
        return nullptr;
    std::string converted;
    KVBAppendConverted(converted, ansi, header, text);
    output_ = "=?" + name;
    output_ += defaultTextEncoding_ == 2 ? "?B?" + vlm::Base64EncodeNoBreaks(converted)
                                         : "?Q?" + vlm::QEncode(converted);
    if (parameters_) {
        ReplaceParam("MIME-Version", "1.0");
        KVBStampContentTypeCharset(name);
    }
    output_ += "?=";
    return &output_;
}

const std::string* CKVBHeaderCharset::ConvertUnencoded(std::string_view text, bool hasEightBit) {
    const LONG ansi = AnsiCodePage();
    std::string name;
    const LONG header = KVBHeaderCharsetOfCodePage(ansi, name);
    if (header <= 0 || (!hasEightBit && header == ansi))
        return nullptr;
    KVBAppendConverted(output_, ansi, header, text);
    if (parameters_) {
        if (hasEightBit)
            ReplaceParam("MIME-Version", "1.0");
        KVBStampContentTypeCharset(name);
    }
    return &output_;
}
