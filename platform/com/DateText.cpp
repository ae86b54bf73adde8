#include "platform/com/OleDate.h"

#include "platform/com/NumberText.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace {
struct Token {
    enum class Kind { Number, Word, Separator } kind;
    int value = 0;        // Number
    int digits = 0;       // Number: how many digits it was written with
    std::string word;     // Word, lower case
    char16_t separator{}; // Separator; any run of blanks is one ' '
};

constexpr const char* kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};
constexpr const char* kWeekdays[] = {"sunday",   "monday", "tuesday", "wednesday",
                                     "thursday", "friday", "saturday"};

bool IsLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

std::optional<std::vector<Token>> Tokenize(std::u16string_view text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        char16_t c = text[i];
        if (vlm::IsBlank(c)) {
            while (i < text.size() && vlm::IsBlank(text[i]))
                ++i;
            tokens.push_back({Token::Kind::Separator, 0, 0, {}, u' '});
        } else if (IsDigit(c)) {
            Token t{Token::Kind::Number, 0, 0, {}, {}};
            for (; i < text.size() && IsDigit(text[i]); ++i) {
                // No field, fractions of a second included, needs more than nine digits.
                if (++t.digits <= 9)
                    t.value = t.value * 10 + (text[i] - u'0');
            }
            if (t.digits > 9)
                return std::nullopt;
            tokens.push_back(t);
        } else if (IsLetter(c)) {
            Token t{Token::Kind::Word, 0, 0, {}, {}};
            for (; i < text.size() && IsLetter(text[i]); ++i)
                t.word.push_back(static_cast<char>(text[i] | 0x20));
            tokens.push_back(std::move(t));
        } else if (c == u'/' || c == u'-' || c == u'.' || c == u',' || c == u':') {
            tokens.push_back({Token::Kind::Separator, 0, 0, {}, c});
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return tokens;
}

// 1-12 for a month name or an abbreviation of at least three letters, else 0; the same for weekdays.
template <std::size_t N> int FindName(const std::string& word, const char* const (&names)[N]) {
    if (word.size() < 3)
        return 0;
    for (std::size_t i = 0; i < N; ++i)
        if (std::string_view(names[i]).starts_with(word))
            return static_cast<int>(i) + 1;
    return 0;
}

bool Is(const std::vector<Token>& t, std::size_t i, Token::Kind kind) {
    return i < t.size() && t[i].kind == kind;
}
bool IsSeparator(const std::vector<Token>& t, std::size_t i, char16_t c) {
    return Is(t, i, Token::Kind::Separator) && t[i].separator == c;
}
bool IsMeridiem(const std::vector<Token>& t, std::size_t i) {
    return Is(t, i, Token::Kind::Word) && (t[i].word == "am" || t[i].word == "pm");
}

struct Time {
    int hour = 0, minute = 0, second = 0;
};

// Finds and removes the time: h:mm[:ss[.fraction]] [AM|PM], or h AM|PM. False on a malformed one.
bool TakeTime(std::vector<Token>& t, std::optional<Time>& time) {
    std::size_t begin = 0, end = 0;
    Time found;
    std::string meridiem;
    for (std::size_t i = 0; i < t.size() && !end; ++i) {
        if (!Is(t, i, Token::Kind::Number))
            continue;
        if (IsSeparator(t, i + 1, u':') && Is(t, i + 2, Token::Kind::Number)) {
            begin = i;
            found.hour = t[i].value;
            found.minute = t[i + 2].value;
            end = i + 3;
            if (IsSeparator(t, end, u':') && Is(t, end + 1, Token::Kind::Number)) {
                found.second = t[end + 1].value;
                end += 2;
                if (IsSeparator(t, end, u'.') && Is(t, end + 1, Token::Kind::Number))
                    end += 2; // fractions of a second are below the resolution of a date
            }
        } else {
            std::size_t next = IsSeparator(t, i + 1, u' ') ? i + 2 : i + 1;
            if (t[i].digits > 2 || !IsMeridiem(t, next))
                continue;
            begin = i;
            found.hour = t[i].value;
            end = next;
        }
        std::size_t next = IsSeparator(t, end, u' ') ? end + 1 : end;
        if (IsMeridiem(t, next)) {
            meridiem = t[next].word;
            end = next + 1;
        }
    }
    if (!end)
        return true;
    if (!meridiem.empty()) {
        if (found.hour > 12)
            return false;
        found.hour = found.hour % 12 + (meridiem == "pm" ? 12 : 0);
    }
    if (found.hour > 23 || found.minute > 59 || found.second > 59)
        return false;
    time = found;
    t.erase(t.begin() + static_cast<std::ptrdiff_t>(begin), t.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

struct Day {
    int year = 0, month = 0, day = 0;
};

int CurrentYear() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// Four-digit years as written; two digits through the 2029 window.
std::optional<int> YearOf(const Token& n) {
    if (n.digits > 4)
        return std::nullopt;
    if (n.digits > 2)
        return n.value;
    return n.value < 30 ? 2000 + n.value : 1900 + n.value;
}

bool LooksLikeYear(const Token& n) {
    return n.digits > 2 || n.value > 31;
}

// Reads what is left once the time is taken out: numbers, at most one month name, weekday names.
bool TakeDay(const std::vector<Token>& tokens, std::optional<Day>& result) {
    std::vector<Token> numbers;
    int month = 0;
    for (const Token& t : tokens) {
        switch (t.kind) {
        case Token::Kind::Number:
            numbers.push_back(t);
            break;
        case Token::Kind::Word:
            if (int m = FindName(t.word, kMonths)) {
                if (month)
                    return false;
                month = m;
            } else if (!FindName(t.word, kWeekdays) && t.word != "t") {
                return false;
            }
            break;
        case Token::Kind::Separator:
            if (t.separator == u':')
                return false;
            break;
        }
    }
    if (numbers.empty() && !month)
        return true;
    Day d;
    std::optional<int> year;
    if (month) {
        d.month = month;
        if (numbers.size() == 1) {
            if (LooksLikeYear(numbers[0])) {
                year = YearOf(numbers[0]);
                d.day = 1;
            } else {
                year = CurrentYear();
                d.day = numbers[0].value;
            }
        } else if (numbers.size() == 2) {
            bool yearFirst = LooksLikeYear(numbers[0]);
            year = YearOf(numbers[yearFirst ? 0 : 1]);
            d.day = numbers[yearFirst ? 1 : 0].value;
        } else {
            return false;
        }
    } else if (numbers.size() == 2) {
        if (LooksLikeYear(numbers[1])) {
            d = {0, numbers[0].value, 1};
            year = YearOf(numbers[1]);
        } else if (LooksLikeYear(numbers[0])) {
            d = {0, numbers[1].value, 1};
            year = YearOf(numbers[0]);
        } else {
            d = {0, numbers[0].value, numbers[1].value};
            year = CurrentYear();
        }
    } else if (numbers.size() == 3) {
        if (LooksLikeYear(numbers[0])) {
            year = YearOf(numbers[0]);
            d = {0, numbers[1].value, numbers[2].value};
        } else {
            d = {0, numbers[0].value, numbers[1].value};
            year = YearOf(numbers[2]);
        }
    } else {
        return false;
    }
    if (!year)
        return false;
    d.year = *year;
    if (d.month > 12 && d.day <= 12)
        std::swap(d.month, d.day);
    result = d;
    return true;
}

std::u16string Widen(const char* ascii) {
    std::u16string out;
    for (; *ascii; ++ascii)
        out.push_back(static_cast<char16_t>(*ascii));
    return out;
}
} // namespace

namespace vlm {
HRESULT ParseDateText(std::u16string_view text, ULONG flags, DATE& out) {
    auto tokens = Tokenize(TrimBlanks(text));
    if (!tokens)
        return DISP_E_TYPEMISMATCH;
    std::optional<Time> time;
    std::optional<Day> day;
    if (!TakeTime(*tokens, time) || !TakeDay(*tokens, day) || (!time && !day))
        return DISP_E_TYPEMISMATCH;
    Day d = day.value_or(Day{1899, 12, 30});
    Time t = time.value_or(Time{});
    if (flags & VAR_TIMEVALUEONLY)
        d = Day{1899, 12, 30};
    else if (flags & VAR_DATEVALUEONLY)
        t = Time{};
    if (!OleDateFromParts(d.year, d.month, d.day, t.hour, t.minute, t.second, out))
        return DISP_E_TYPEMISMATCH;
    return S_OK;
}

HRESULT FormatDateText(DATE date, ULONG flags, std::u16string& out) {
    SYSTEMTIME st;
    if (!VariantTimeToSystemTime(date, &st))
        return E_INVALIDARG;
    const bool hasDay = !(st.wYear == 1899 && st.wMonth == 12 && st.wDay == 30);
    const bool hasTime = st.wHour || st.wMinute || st.wSecond;
    bool showDay = hasDay || (flags & VAR_DATEVALUEONLY);
    bool showTime = (hasTime || !hasDay) && !(flags & VAR_DATEVALUEONLY);
    if (flags & VAR_TIMEVALUEONLY) {
        showDay = false;
        showTime = true;
    }
    char buf[64];
    int n = 0;
    if (showDay)
        n += std::snprintf(buf, sizeof buf, "%u/%u/%04u", st.wMonth, st.wDay, st.wYear);
    if (showTime) {
        unsigned hour12 = st.wHour % 12 ? st.wHour % 12 : 12;
        std::snprintf(buf + n, sizeof buf - n, "%s%u:%02u:%02u %s", showDay ? " " : "", hour12, st.wMinute,
                      st.wSecond, st.wHour < 12 ? "AM" : "PM");
    }
    out = Widen(buf);
    return S_OK;
}
} // namespace vlm

HRESULT VarDateFromStr(LPCOLESTR text, LCID, ULONG flags, DATE* out) {
    if (!text || !out)
        return E_INVALIDARG;
    return vlm::ParseDateText(text, flags, *out);
}

HRESULT VarBstrFromDate(DATE date, LCID, ULONG flags, BSTR* out) {
    if (!out)
        return E_INVALIDARG;
    std::u16string text;
    HRESULT hr = vlm::FormatDateText(date, flags, text);
    if (FAILED(hr))
        return hr;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}
