// The enumerations of the national-language calls over our locale table (LocaleTable.h): the installed
// locales and the date and time pictures a locale offers. Each callback gets one NUL-terminated text and
// answers TRUE to go on, FALSE to stop (the call still succeeds). A null callback or a locale the table
// lacks fails with ERROR_INVALID_PARAMETER, flags the call does not know with ERROR_INVALID_FLAGS.
#pragma once

#include "platform/com/Types.h"

using LOCALE_ENUMPROCA = BOOL (*)(LPSTR);
using DATEFMT_ENUMPROCA = BOOL (*)(LPSTR);
using TIMEFMT_ENUMPROCA = BOOL (*)(LPSTR);

inline constexpr DWORD LCID_INSTALLED = 0x01;
inline constexpr DWORD LCID_SUPPORTED = 0x02;

// Every locale of the table (all are installed and supported), its identifier as eight hexadecimal
// digits ("00000409"), in ascending order. Flags: LCID_INSTALLED or LCID_SUPPORTED.
BOOL EnumSystemLocalesA(LOCALE_ENUMPROCA callback, DWORD flags);
// The locale's short date (DATE_SHORTDATE) or its long dates (DATE_LONGDATE), default first.
BOOL EnumDateFormatsA(DATEFMT_ENUMPROCA callback, LCID locale, DWORD flags);
// The locale's time pictures, default first. Flags: 0.
BOOL EnumTimeFormatsA(TIMEFMT_ENUMPROCA callback, LCID locale, DWORD flags);
