// Texts between the system's ANSI code page (platform/win32/CodePage.h) and Qt's UTF-16 strings.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace vlm::ui {

QString ToQString(std::string_view ansi);
std::string FromQString(const QString& text);

} // namespace vlm::ui
