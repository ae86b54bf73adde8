/*
 * Converts through UTF-16 in both directions, passing explicit lengths so that neither a missing
 * terminator nor an embedded zero affects where the text ends.
 */
#include "platform/ui/Text.h"

#include "platform/win32/CodePage.h"

namespace vlm::ui {

QString ToQString(std::string_view ansi) {
    const std::u16string wide = AnsiToWide(ansi);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string FromQString(const QString& text) {
    return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                          static_cast<std::size_t>(text.size())));
}

} // namespace vlm::ui
