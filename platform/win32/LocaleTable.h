// The locales the NLS calls know (Nls.h): our own table, not the C library's, so every machine formats
// alike. One row per locale identifier, with every list a settings page may offer (the long-date and
// time pictures in the order an enumeration gives them, the first being the locale's default).
#pragma once

#include "platform/com/Types.h"

#include <array>
#include <span>

namespace vlm {

// Month names have twelve entries, January first; day names seven, Monday first (as the locale
// information numbers them). Texts are UTF-8, the ANSI code page's form.
struct LocaleRow {
    LCID lcid;
    const char* language;        // "English (United States)"
    const char* englishLanguage; // "English"
    const char* englishCountry;  // "United States"
    const char* shortDate;
    std::array<const char*, 4> longDates;   // null after the last
    std::array<const char*, 4> timeFormats; // null after the last
    const char* am;
    const char* pm;
    std::array<const char*, 12> months;
    std::array<const char*, 12> abbreviatedMonths;
    // The form a month takes beside a day number ("1 января"); equal to months where the language has
    // no such form.
    std::array<const char*, 12> genitiveMonths;
    std::array<const char*, 7> days;
    std::array<const char*, 7> abbreviatedDays;
};

// The locale every default identifier (0, LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT) stands for.
inline constexpr LCID kDefaultLocale = 1033;

// Every row, in ascending identifier order.
std::span<const LocaleRow> LocaleRows();
// The row of an identifier, defaults resolved; null for a locale the table lacks.
const LocaleRow* FindLocaleRow(LCID lcid);

} // namespace vlm
