#include "platform/win32/CodePage.h"

namespace vlm {
std::u16string AnsiToWide(std::string_view bytes) {
    return Utf8ToUtf16Preserving(bytes);
}

std::string WideToAnsi(std::u16string_view wide) {
    return Utf16ToUtf8Preserving(wide);
}
} // namespace vlm
