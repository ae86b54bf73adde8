// UTF-16 into strict UTF-8, for text that leaves the process in a format that must hold valid UTF-8 (a
// workbook's XML, a database's text). A surrogate without its partner - a lone one a script made, or one
// of U+DC80..U+DCFF that the ANSI conversion uses for a byte that was not UTF-8 - becomes U+FFFD, where
// the byte-preserving conversion (CodePage.h) would write bytes that are no UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vlm {

std::string Utf16ToUtf8Replacing(std::u16string_view wide);

} // namespace vlm
