// The ANSI text of a BSTR, as the framework and the libraries over it compare, store and trace it.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

#include <string>
#include <string_view>

// A null BSTR reads as empty. The whole length converts, embedded NULs included; a lone surrogate
// goes out as the ANSI code page's byte-preserving rule writes it (U+DC80..U+DCFF as its byte).
inline std::string KVBAnsiText(BSTR text) {
    return text ? vlm::WideToAnsi(std::u16string_view(text, SysStringLen(text))) : std::string();
}
inline std::string KVBAnsiText(const vlm::Bstr& text) {
    return vlm::WideToAnsi(text.View());
}

// The ANSI text of a value a script handed over (WideToAnsiReplacingLoneSurrogates): "a\uD800b" from a
// script becomes "a", U+FFFD, "b".
inline std::string KVBValueText(BSTR text) {
    return text ? vlm::WideToAnsiReplacingLoneSurrogates(std::u16string_view(text, SysStringLen(text)))
                : std::string();
}

// The BSTR of an ANSI text, each byte as the ANSI code page reads it (the inverse of KVBAnsiText).
inline vlm::Bstr KVBBstrText(std::string_view text) {
    return vlm::Bstr(vlm::AnsiToWide(text));
}
