#include "platform/win32/Iconv.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace {
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);
// UTF-16 travels through iconv as little-endian bytes with no byte-order mark.
constexpr const char* kWide = "UTF-16LE";

class DescriptorCache {
public:
    ~DescriptorCache() {
        for (auto& e : entries_)
            if (e.cd != kNoDescriptor)
                iconv_close(e.cd);
    }

    // The descriptor for one direction, reset to its initial state; kNoDescriptor when iconv lacks it.
    iconv_t Get(const char* charset, bool toWide) {
        for (auto& e : entries_) {
            if (e.toWide == toWide && e.charset == charset) {
                if (e.cd != kNoDescriptor)
                    iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
                return e.cd;
            }
        }
        iconv_t cd = toWide ? iconv_open(kWide, charset) : iconv_open(charset, kWide);
        entries_.push_back({charset, toWide, cd});
        return cd;
    }

private:
    struct Entry {
        std::string charset;
        bool toWide;
        iconv_t cd;
    };
    std::vector<Entry> entries_;
};

thread_local DescriptorCache descriptors;

// UTF-16 goes to and from iconv in the host's own order, straight from and into char16_t text.
static_assert(std::endian::native == std::endian::little);

// Runs iconv until the input is used up (0) or it stops on bad input (the errno), handing what it
// writes to put a chunk at a time; iconv writes whole characters, so a chunk of UTF-16 holds whole
// characters too. Null in flushes the shift state.
template <class Put> int Pump(iconv_t cd, char** in, std::size_t* inLeft, Put put) {
    char chunk[4096];
    for (;;) {
        char* o = chunk;
        std::size_t oLeft = sizeof chunk;
        std::size_t r = iconv(cd, in, inLeft, &o, &oLeft);
        int err = r == static_cast<std::size_t>(-1) ? errno : 0;
        put(chunk, static_cast<std::size_t>(o - chunk));
        if (err != E2BIG)
            return err;
    }
}

template <class Text> auto AppendTo(Text& out) {
    return [&out](const char* bytes, std::size_t size) {
        const std::size_t units = size / sizeof(typename Text::value_type);
        const std::size_t at = out.size();
        out.resize(at + units);
        std::memcpy(out.data() + at, bytes, units * sizeof(typename Text::value_type));
    };
}

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
} // namespace

namespace vlm {
IconvResult IconvToUtf16(const char* charset, std::string_view bytes, bool strict, std::u16string& out) {
    out.clear();
    // One unit a byte, what most charsets give: a long text is seldom copied as it grows.
    out.reserve(bytes.size());
    return IconvToUtf16Pieces(charset, bytes, strict, [&](std::u16string_view piece) { out.append(piece); });
}

IconvResult IconvToUtf16Pieces(const char* charset, std::string_view bytes, bool strict,
                               const std::function<void(std::u16string_view)>& piece) {
    iconv_t cd = descriptors.Get(charset, true);
    if (cd == kNoDescriptor)
        return IconvResult::Unavailable;
    std::u16string chunk;
    auto put = [&](const char* made, std::size_t size) {
        chunk.resize(size / sizeof(char16_t));
        std::memcpy(chunk.data(), made, chunk.size() * sizeof(char16_t));
        if (!chunk.empty())
            piece(chunk);
    };
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0 && Pump(cd, &in, &inLeft, put) != 0 && inLeft > 0) {
        if (strict)
            return IconvResult::Invalid;
        piece(u"\uFFFD");
        ++in;
        --inLeft;
    }
    Pump(cd, nullptr, nullptr, put);
    return IconvResult::Ok;
}

IconvResult IconvFromUtf16(const char* charset, std::u16string_view wide, bool strict,
                           std::string_view defaultBytes, bool& usedDefault, std::string& out) {
    usedDefault = false;
    iconv_t cd = descriptors.Get(charset, false);
    if (cd == kNoDescriptor)
        return IconvResult::Unavailable;
    out.clear();
    out.reserve(wide.size());
    char* const start = reinterpret_cast<char*>(const_cast<char16_t*>(wide.data()));
    char* in = start;
    std::size_t inLeft = wide.size() * 2;
    while (inLeft >= 2 && Pump(cd, &in, &inLeft, AppendTo(out)) != 0 && inLeft >= 2) {
        std::size_t at = static_cast<std::size_t>(in - start) / 2;
        std::size_t units = 1;
        bool lone = IsLowSurrogate(wide[at]) || IsHighSurrogate(wide[at]);
        if (IsHighSurrogate(wide[at]) && at + 1 < wide.size() && IsLowSurrogate(wide[at + 1])) {
            units = 2; // a whole supplementary character the charset lacks
            lone = false;
        }
        if (lone && strict)
            return IconvResult::Invalid;
        Pump(cd, nullptr, nullptr, AppendTo(out));
        out.append(defaultBytes);
        usedDefault = true;
        in += 2 * units;
        inLeft -= 2 * units;
    }
    Pump(cd, nullptr, nullptr, AppendTo(out));
    return IconvResult::Ok;
}

std::string IconvQuestionMark(const char* charset) {
    std::string out;
    bool used = false;
    if (IconvFromUtf16(charset, u"?", false, "?", used, out) != IconvResult::Ok || out.empty())
        return "?";
    return out;
}
} // namespace vlm
