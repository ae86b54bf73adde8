// Whole-string conversion between UTF-16 and an iconv charset, sized by need. Each thread keeps its own
// descriptors, so conversions on different threads never share state.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vlm {
enum class IconvResult {
    Ok,
    Invalid,     // strict conversion met input it could not take
    Unavailable, // iconv has no converter for the charset
};

// Bytes that are not valid in the charset (including a sequence cut off at the end) become U+FFFD,
// or end the conversion with Invalid when strict.
IconvResult IconvToUtf16(const char* charset, std::string_view bytes, bool strict, std::u16string& out);
// The same conversion handed to piece a few thousand units at a time, each piece whole characters, so
// that a long text need not be held whole in UTF-16. On Invalid the pieces handed so far stand.
IconvResult IconvToUtf16Pieces(const char* charset, std::string_view bytes, bool strict,
                               const std::function<void(std::u16string_view)>& piece);

// A character the charset cannot hold, or a lone surrogate, becomes defaultBytes and sets usedDefault;
// a lone surrogate ends the conversion with Invalid when strict. The shift state of stateful charsets
// is reset before defaultBytes and at the end, so defaultBytes are read as plain text.
IconvResult IconvFromUtf16(const char* charset, std::u16string_view wide, bool strict,
                           std::string_view defaultBytes, bool& usedDefault, std::string& out);

// The charset's own encoding of '?', the default bytes for characters it lacks: a whole unit in the
// UTF-16 and UTF-32 charsets; plain "?" when iconv lacks the charset.
std::string IconvQuestionMark(const char* charset);
} // namespace vlm
