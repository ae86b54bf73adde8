#include "platform/win32/CodePage.h"
#include "platform/win32/CodePageTable.h"
#include "platform/win32/Iconv.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {
constexpr UINT kOemCodePage = 437;
constexpr UINT kMacCodePage = 10000;
constexpr UINT kGb18030 = 54936;
constexpr DWORD kMbFlags = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
constexpr DWORD kWcFlags = WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_ERR_INVALID_CHARS |
                           WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS;

enum class Route { Ansi, Utf8, Iconv };

struct Target {
    Route route;
    const vlm::CodePageInfo* info; // for Route::Iconv
};

bool Resolve(UINT codePage, Target& target) {
    switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
        target = {Route::Ansi, nullptr};
        return true;
    case CP_UTF8:
        target = {Route::Utf8, nullptr};
        return true;
    case CP_OEMCP:
        codePage = kOemCodePage;
        break;
    case CP_MACCP:
        codePage = kMacCodePage;
        break;
    }
    const vlm::CodePageInfo* info = vlm::FindCodePage(codePage);
    target = {Route::Iconv, info};
    return info && (info->uses & vlm::kUseNls);
}

int Fail(DWORD code) {
    SetLastError(code);
    return 0;
}

// Hands a finished conversion to the caller under the size-query / too-small contract.
template <class Unit> int Deliver(const std::basic_string<Unit>& text, Unit* out, int outCount) {
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    int size = static_cast<int>(text.size());
    if (outCount == 0)
        return size;
    if (size > outCount)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::copy(text.begin(), text.end(), out);
    return size;
}

// A lone surrogate in UTF-16 from the byte-preserving decoder marks a byte that was not valid UTF-8.
bool HasLoneSurrogate(std::u16string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        char16_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            ++i;
        else if (u >= 0xD800 && u <= 0xDFFF)
            return true;
    }
    return false;
}

std::size_t WideLength(const OLECHAR* s) {
    std::size_t n = 0;
    while (s[n])
        ++n;
    return n;
}
} // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR bytes, int byteCount, OLECHAR* wide,
                        int wideCount) {
    if (!bytes || byteCount == 0 || byteCount < -1 || wideCount < 0 || (wideCount > 0 && !wide) ||
        static_cast<const void*>(bytes) == static_cast<const void*>(wide))
        return Fail(ERROR_INVALID_PARAMETER);
    Target target;
    if (!Resolve(codePage, target))
        return Fail(ERROR_INVALID_PARAMETER);
    if ((flags & ~kMbFlags) || ((flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE)) ||
        (target.route == Route::Utf8 && (flags & ~MB_ERR_INVALID_CHARS)) ||
        (target.route == Route::Iconv && target.info->number == CP_UTF7 && flags))
        return Fail(ERROR_INVALID_FLAGS);

    bool strict = flags & MB_ERR_INVALID_CHARS;
    // The terminator of a -1 length stays one zero unit in every page; iconv would write UTF-7 NUL in base64.
    bool terminated = byteCount < 0;
    std::string_view in(bytes, terminated ? std::strlen(bytes) : static_cast<std::size_t>(byteCount));
    std::u16string out;
    switch (target.route) {
    case Route::Ansi:
        out = vlm::Utf8ToUtf16Preserving(in);
        break;
    case Route::Utf8:
        out = vlm::Utf8ToUtf16Preserving(in);
        if (strict && HasLoneSurrogate(out))
            return Fail(ERROR_NO_UNICODE_TRANSLATION);
        break;
    case Route::Iconv:
        switch (vlm::IconvToUtf16(target.info->iconvName, in, strict, out)) {
        case vlm::IconvResult::Ok:
            break;
        case vlm::IconvResult::Invalid:
            return Fail(ERROR_NO_UNICODE_TRANSLATION);
        case vlm::IconvResult::Unavailable:
            return Fail(ERROR_INVALID_PARAMETER);
        }
        break;
    }
    if (terminated)
        out += u'\0';
    return Deliver(out, wide, wideCount);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const OLECHAR* wide, int wideCount, LPSTR bytes,
                        int byteCount, LPCSTR defaultChar, BOOL* usedDefaultChar) {
    if (!wide || wideCount == 0 || wideCount < -1 || byteCount < 0 || (byteCount > 0 && !bytes) ||
        static_cast<const void*>(bytes) == static_cast<const void*>(wide))
        return Fail(ERROR_INVALID_PARAMETER);
    Target target;
    if (!Resolve(codePage, target))
        return Fail(ERROR_INVALID_PARAMETER);
    bool utf7 = target.route == Route::Iconv && target.info->number == CP_UTF7;
    if ((flags & ~kWcFlags) || (target.route == Route::Utf8 && (flags & ~WC_ERR_INVALID_CHARS)) ||
        (utf7 && flags) ||
        (target.route == Route::Iconv && (flags & WC_ERR_INVALID_CHARS) && target.info->number != kGb18030))
        return Fail(ERROR_INVALID_FLAGS);
    if ((target.route == Route::Utf8 || utf7) && (defaultChar || usedDefaultChar))
        return Fail(ERROR_INVALID_PARAMETER);

    bool strict = flags & WC_ERR_INVALID_CHARS;
    bool terminated = wideCount < 0;
    std::u16string_view in(wide, terminated ? WideLength(wide) : static_cast<std::size_t>(wideCount));
    std::string out;
    bool used = false;
    switch (target.route) {
    case Route::Ansi:
        out = vlm::Utf16ToUtf8Preserving(in);
        break;
    case Route::Utf8:
        if (strict && HasLoneSurrogate(in))
            return Fail(ERROR_NO_UNICODE_TRANSLATION);
        out = vlm::Utf16ToUtf8Preserving(in);
        break;
    case Route::Iconv: {
        const char* charset = target.info->iconvName;
        std::string fallback = defaultChar ? std::string(1, *defaultChar) : vlm::IconvQuestionMark(charset);
        switch (vlm::IconvFromUtf16(charset, in, strict, fallback, used, out)) {
        case vlm::IconvResult::Ok:
            break;
        case vlm::IconvResult::Invalid:
            return Fail(ERROR_NO_UNICODE_TRANSLATION);
        case vlm::IconvResult::Unavailable:
            return Fail(ERROR_INVALID_PARAMETER);
        }
        break;
    }
    }
    if (terminated)
        out += '\0';
    if (usedDefaultChar)
        *usedDefaultChar = used ? TRUE : FALSE;
    return Deliver(out, bytes, byteCount);
}

UINT GetACP() {
    return CP_UTF8;
}

UINT GetOEMCP() {
    return kOemCodePage;
}

BOOL IsValidCodePage(UINT codePage) {
    const vlm::CodePageInfo* info = vlm::FindCodePage(codePage);
    return info && (info->uses & vlm::kUseNls) ? TRUE : FALSE;
}
