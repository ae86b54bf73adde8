#include "platform/mlang/CodePageConversion.h"

#include "platform/mlang/Hz.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Iconv.h"

#include <atomic>
#include <vector>

namespace {
constexpr UINT kJapaneseAutoSelect = 50932;
constexpr UINT kKoreanAutoSelect = 50949;
constexpr UINT kHz = 52936;
// What the auto-select pages may find: JIS with its escapes (the decoder that also takes one-byte
// kana), EUC-JP and Shift-JIS; ISO-2022-KR and the Korean code page that reads EUC-KR as well.
constexpr UINT kJis = 50221;
constexpr UINT kEucJp = 51932;
constexpr UINT kShiftJis = 932;
constexpr UINT kIso2022Kr = 50225;
constexpr UINT kKorean = 949;

const char* IconvNameOf(UINT number) {
    return vlm::FindCodePage(number)->iconvName;
}

bool IconvHas(const char* charset) {
    std::u16string wide;
    std::string bytes;
    bool used = false;
    return vlm::IconvToUtf16(charset, {}, false, wide) == vlm::IconvResult::Ok &&
           vlm::IconvFromUtf16(charset, {}, false, {}, used, bytes) == vlm::IconvResult::Ok;
}

bool Available(const vlm::CodePageInfo& page) {
    switch (page.number) {
    case CP_UTF8:
        return true;
    case kJapaneseAutoSelect:
        return IconvHas(page.iconvName) && IconvHas(IconvNameOf(kJis)) && IconvHas(IconvNameOf(kEucJp)) &&
               IconvHas(IconvNameOf(kShiftJis));
    case kKoreanAutoSelect:
        return IconvHas(page.iconvName) && IconvHas(IconvNameOf(kIso2022Kr)) &&
               IconvHas(IconvNameOf(kKorean));
    default:
        return IconvHas(page.iconvName);
    }
}

bool HasEscape(std::string_view bytes, std::string_view designation) {
    return bytes.find(designation) != std::string_view::npos;
}

std::u16string Lenient(UINT number, std::string_view bytes) {
    std::u16string out;
    vlm::IconvToUtf16(IconvNameOf(number), bytes, false, out);
    return out;
}

// Shift-JIS text is seldom valid EUC-JP (its lead bytes 0x81-0x9F are not EUC), while EUC-JP text
// often reads as Shift-JIS one-byte kana, so EUC-JP is tried first.
std::u16string DecodeJapanese(std::string_view bytes) {
    if (HasEscape(bytes, "\x1b$") || HasEscape(bytes, "\x1b("))
        return Lenient(kJis, bytes);
    std::u16string out;
    if (vlm::IconvToUtf16(IconvNameOf(kEucJp), bytes, true, out) == vlm::IconvResult::Ok)
        return out;
    return Lenient(kShiftJis, bytes);
}

std::u16string DecodeKorean(std::string_view bytes) {
    return Lenient(HasEscape(bytes, "\x1b$)C") ? kIso2022Kr : kKorean, bytes);
}
} // namespace

namespace vlm {
bool CanConvert(const CodePageInfo& page) {
    // Probing a row loads its iconv modules, so only the rows asked about are probed, each once: a
    // process that reads mail in two charsets does not load the converters of a hundred.
    enum : unsigned char { kUnknown, kAvailable, kMissing };
    static std::vector<std::atomic<unsigned char>> known(CodePages().size());
    std::atomic<unsigned char>& state = known[static_cast<std::size_t>(&page - CodePages().data())];
    unsigned char now = state.load(std::memory_order_acquire);
    if (now == kUnknown) {
        // Two threads may both probe a row; they find the same answer.
        now = Available(page) ? kAvailable : kMissing;
        state.store(now, std::memory_order_release);
    }
    return now == kAvailable;
}

std::u16string DecodeCodePage(const CodePageInfo& page, std::string_view bytes) {
    switch (page.number) {
    case CP_UTF8:
        return Utf8ToUtf16Preserving(bytes);
    case kJapaneseAutoSelect:
        return DecodeJapanese(bytes);
    case kKoreanAutoSelect:
        return DecodeKorean(bytes);
    case kHz:
        return Lenient(kHz, HzToEucCn(bytes));
    default:
        return Lenient(page.number, bytes);
    }
}

bool DecodeCodePagePieces(const CodePageInfo& page, std::string_view bytes,
                          const std::function<void(std::u16string_view)>& piece) {
    switch (page.number) {
    case CP_UTF8:
    case kJapaneseAutoSelect:
    case kKoreanAutoSelect:
    case kHz:
        return false;
    default:
        vlm::IconvToUtf16Pieces(page.iconvName, bytes, false, piece);
        return true;
    }
}

std::string EncodeCodePage(const CodePageInfo& page, std::u16string_view wide) {
    if (page.number == CP_UTF8)
        return Utf16ToUtf8Preserving(wide);
    std::string out;
    bool used = false;
    IconvFromUtf16(page.iconvName, wide, false, IconvQuestionMark(page.iconvName), used, out);
    return page.number == kHz ? EucCnToHz(out) : out;
}
} // namespace vlm
