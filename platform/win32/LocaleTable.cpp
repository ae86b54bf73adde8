#include "platform/win32/LocaleTable.h"

#include <algorithm>

namespace {

// LANG_NEUTRAL with SUBLANG_NEUTRAL; with SUBLANG_DEFAULT and SUBLANG_SYS_DEFAULT it is the user's and the
// system's default.
constexpr LCID kNeutralLocale = 0x0000;

constexpr std::array<const char*, 12> kEnglishMonths = {"January",   "February", "March",    "April",
                                                        "May",       "June",     "July",     "August",
                                                        "September", "October",  "November", "December"};
constexpr std::array<const char*, 12> kEnglishAbbreviatedMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 7> kEnglishDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                     "Friday", "Saturday", "Sunday"};
constexpr std::array<const char*, 7> kEnglishAbbreviatedDays = {"Mon", "Tue", "Wed", "Thu",
                                                                "Fri", "Sat", "Sun"};

constexpr std::array<const char*, 12> kGermanMonths = {"Januar",    "Februar", "März",     "April",
                                                       "Mai",       "Juni",    "Juli",     "August",
                                                       "September", "Oktober", "November", "Dezember"};
constexpr std::array<const char*, 12> kFrenchMonths = {"janvier",   "février", "mars",     "avril",
                                                       "mai",       "juin",    "juillet",  "août",
                                                       "septembre", "octobre", "novembre", "décembre"};
constexpr std::array<const char*, 12> kRussianMonths = {"Январь",   "Февраль", "Март",   "Апрель",
                                                        "Май",      "Июнь",    "Июль",   "Август",
                                                        "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};

constexpr vlm::LocaleRow kRows[] = {
    {1031,
     "German (Germany)",
     "German",
     "Germany",
     "dd.MM.yyyy",
     {"dddd, d. MMMM yyyy", "d. MMMM yyyy", "dd. MMMM yyyy", nullptr},
     {"HH:mm:ss", "H:mm:ss", "HH:mm", nullptr},
     "vorm.",
     "nachm.",
     kGermanMonths,
     {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
     kGermanMonths,
     {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"},
     {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"}},
    {1033,
     "English (United States)",
     "English",
     "United States",
     "M/d/yyyy",
     {"dddd, MMMM d, yyyy", "MMMM d, yyyy", "dddd, d MMMM, yyyy", "d MMMM, yyyy"},
     {"h:mm:ss tt", "hh:mm:ss tt", "H:mm:ss", "HH:mm:ss"},
     "AM",
     "PM",
     kEnglishMonths,
     kEnglishAbbreviatedMonths,
     kEnglishMonths,
     kEnglishDays,
     kEnglishAbbreviatedDays},
    {1036,
     "French (France)",
     "French",
     "France",
     "dd/MM/yyyy",
     {"dddd d MMMM yyyy", "d MMMM yyyy", "d MMM yy", nullptr},
     {"HH:mm:ss", "HH' h 'mm", nullptr, nullptr},
     "",
     "",
     kFrenchMonths,
     {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."},
     kFrenchMonths,
     {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"},
     {"lun.", "mar.", "mer.", "jeu.", "ven.", "sam.", "dim."}},
    {1049,
     "Russian (Russia)",
     "Russian",
     "Russia",
     "dd.MM.yyyy",
     {"d MMMM yyyy 'г.'", "dd MMMM yyyy 'г.'", nullptr, nullptr},
     {"H:mm:ss", "HH:mm:ss", nullptr, nullptr},
     "",
     "",
     kRussianMonths,
     {"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"},
     {"января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа", "сентября", "октября",
      "ноября", "декабря"},
     {"понедельник", "вторник", "среда", "четверг", "пятница", "суббота", "воскресенье"},
     {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"}},
    {2057,
     "English (United Kingdom)",
     "English",
     "United Kingdom",
     "dd/MM/yyyy",
     {"dd MMMM yyyy", "d MMMM yyyy", "dddd, d MMMM yyyy", nullptr},
     {"HH:mm:ss", "H:mm:ss", "hh:mm:ss tt", nullptr},
     "AM",
     "PM",
     kEnglishMonths,
     kEnglishAbbreviatedMonths,
     kEnglishMonths,
     kEnglishDays,
     kEnglishAbbreviatedDays},
};

bool IsDefaultLocale(LCID lcid) {
    return lcid == kNeutralLocale || lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT;
}

} // namespace

namespace vlm {

std::span<const LocaleRow> LocaleRows() {
    return kRows;
}

const LocaleRow* FindLocaleRow(LCID lcid) {
    if (IsDefaultLocale(lcid))
        lcid = kDefaultLocale;
    // The sort identifier (bits 16-19) does not change dates or names.
    lcid &= 0xFFFF;
    const auto row = std::find_if(std::begin(kRows), std::end(kRows),
                                  [lcid](const LocaleRow& candidate) { return candidate.lcid == lcid; });
    return row == std::end(kRows) ? nullptr : row;
}

} // namespace vlm
