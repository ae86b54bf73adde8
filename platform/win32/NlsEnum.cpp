#include "platform/win32/NlsEnum.h"

#include "platform/win32/LastError.h"
#include "platform/win32/LocaleTable.h"
#include "platform/win32/Nls.h"

#include <array>
#include <cstdio>
#include <string>

namespace {

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// Hands each text to the callback (on a copy, which the callback may write to) until it answers FALSE.
template <class Texts> void Offer(BOOL (*callback)(LPSTR), const Texts& texts) {
    for (const char* text : texts) {
        if (!text)
            return;
        std::string copy = text;
        if (!callback(copy.data()))
            return;
    }
}

} // namespace

BOOL EnumSystemLocalesA(LOCALE_ENUMPROCA callback, DWORD flags) {
    if (!callback)
        return Fail(ERROR_INVALID_PARAMETER);
    if (flags != LCID_INSTALLED && flags != LCID_SUPPORTED)
        return Fail(ERROR_INVALID_FLAGS);
    for (const vlm::LocaleRow& row : vlm::LocaleRows()) {
        char text[9];
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(row.lcid));
        if (!callback(text))
            break;
    }
    return TRUE;
}

BOOL EnumDateFormatsA(DATEFMT_ENUMPROCA callback, LCID locale, DWORD flags) {
    const vlm::LocaleRow* row = vlm::FindLocaleRow(locale);
    if (!callback || !row)
        return Fail(ERROR_INVALID_PARAMETER);
    if (flags == DATE_SHORTDATE)
        Offer(callback, std::array<const char*, 1>{row->shortDate});
    else if (flags == DATE_LONGDATE)
        Offer(callback, row->longDates);
    else
        return Fail(ERROR_INVALID_FLAGS);
    return TRUE;
}

BOOL EnumTimeFormatsA(TIMEFMT_ENUMPROCA callback, LCID locale, DWORD flags) {
    const vlm::LocaleRow* row = vlm::FindLocaleRow(locale);
    if (!callback || !row)
        return Fail(ERROR_INVALID_PARAMETER);
    if (flags != 0)
        return Fail(ERROR_INVALID_FLAGS);
    Offer(callback, row->timeFormats);
    return TRUE;
}
