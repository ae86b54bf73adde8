#include "platform/mlang/MultiLanguage.h"

#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {
ComPtr<IMultiLanguage> Service() {
    ComPtr<IMultiLanguage> service;
    EXPECT_EQ(CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_ALL,
                               IID_PPV_ARGS(service.ReleaseAndGetAddressOf())),
              S_OK);
    return service;
}

BYTE* Bytes(std::string_view s) {
    return reinterpret_cast<BYTE*>(const_cast<char*>(s.data()));
}

// ConvertString sized by a query first, as callers that want the whole result do.
HRESULT Convert(IMultiLanguage* service, UINT from, UINT to, std::string_view in, std::string& out) {
    DWORD mode = 0;
    UINT read = static_cast<UINT>(in.size());
    UINT needed = 0;
    HRESULT hr = service->ConvertString(&mode, from, to, Bytes(in), &read, nullptr, &needed);
    if (hr != S_OK)
        return hr;
    out.assign(needed, '\0');
    UINT written = needed;
    hr = service->ConvertString(&mode, from, to, Bytes(in), &read, Bytes(out), &written);
    EXPECT_EQ(written, needed);
    EXPECT_EQ(read, in.size());
    return hr;
}

std::string Converted(IMultiLanguage* service, UINT from, UINT to, std::string_view in) {
    std::string out;
    EXPECT_EQ(Convert(service, from, to, in, out), S_OK) << from << " -> " << to;
    return out;
}

std::u16string Text(const OLECHAR* s) {
    return s;
}

TEST(MultiLanguage, IsCreatedByClassIdWithoutRegistration) {
    ComPtr<IMultiLanguage> service = Service();
    ASSERT_TRUE(service);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(service.As(unknown), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_CMultiLanguage, CLSCTX_INPROC_SERVER, nullptr,
                               IID_PPV_ARGS(factory.ReleaseAndGetAddressOf())),
              S_OK);
    ComPtr<IMultiLanguage> second;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(second.ReleaseAndGetAddressOf())), S_OK);
    ComPtr<IEnumCodePage> notServed;
    EXPECT_EQ(second.As(notServed), E_NOINTERFACE);
    EXPECT_EQ(CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_LOCAL_SERVER,
                               IID_PPV_ARGS(second.ReleaseAndGetAddressOf())),
              REGDB_E_CLASSNOTREG);
}

// The code pages a configuration page offers for message and body charsets.
constexpr UINT kListedCodePages[] = {
    28596, 1256,  28594, 1257,  852,   28592, 1250,  936,   52936, 950,   866,   28595, 20866, 1251, 28597,
    1253,  28598, 1255,  20106, 20105, 20108, 20107, 50932, 51932, 50221, 50222, 50220, 932,   949,  50949,
    51949, 50225, 28593, 874,   1254,  1200,  1201,  65000, 65001, 50000, 1258,  28591, 1252,
};

TEST(MultiLanguage, EnumeratesEveryListedCodePageForMailAndNews) {
    ComPtr<IMultiLanguage> service = Service();
    ComPtr<IEnumCodePage> pages;
    ASSERT_EQ(service->EnumCodePages(MIMECONTF_MAILNEWS | MIMECONTF_VALID, pages.ReleaseAndGetAddressOf()),
              S_OK);
    std::set<UINT> enumerated;
    MIMECPINFO batch[10];
    ULONG fetched = 0;
    do {
        pages->Next(10, batch, &fetched);
        for (ULONG i = 0; i < fetched; ++i) {
            EXPECT_EQ(batch[i].dwFlags & 0x20001, 0x20001u) << batch[i].uiCodePage;
            enumerated.insert(batch[i].uiCodePage);
        }
    } while (fetched == 10);

    static_assert(std::size(kListedCodePages) == 43);
    for (UINT codePage : kListedCodePages) {
        SCOPED_TRACE(codePage);
        EXPECT_TRUE(enumerated.contains(codePage));
        MIMECPINFO record{};
        ASSERT_EQ(service->GetCodePageInfo(codePage, &record), S_OK);
        EXPECT_EQ(record.uiCodePage, codePage);
        EXPECT_NE(record.wszDescription[0], u'\0');
        EXPECT_NE(record.wszHeaderCharset[0], u'\0');
        EXPECT_EQ(service->IsConvertible(codePage, 65001), S_OK);
        EXPECT_EQ(service->IsConvertible(65001, codePage), S_OK);
        std::string there = Converted(service.Get(), 65001, codePage, "Abc");
        EXPECT_EQ(Converted(service.Get(), codePage, 65001, there), "Abc");
    }
}

TEST(MultiLanguage, EnumerationKeepsTheRecordsThatHoldEveryFlag) {
    ComPtr<IMultiLanguage> service = Service();
    auto numbers = [&](DWORD flags) {
        ComPtr<IEnumCodePage> pages;
        EXPECT_EQ(service->EnumCodePages(flags, pages.ReleaseAndGetAddressOf()), S_OK);
        std::vector<UINT> out;
        MIMECPINFO record;
        while (pages->Next(1, &record, nullptr) == S_OK) {
            EXPECT_EQ(record.dwFlags & flags, flags);
            out.push_back(record.uiCodePage);
        }
        return out;
    };
    auto has = [](const std::vector<UINT>& list, UINT codePage) {
        return std::find(list.begin(), list.end(), codePage) != list.end();
    };

    std::vector<UINT> all = numbers(0);
    UINT count = 0;
    ASSERT_EQ(service->GetNumberOfCodePageInfo(&count), S_OK);
    EXPECT_EQ(all.size(), count);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));

    std::vector<UINT> mail = numbers(MIMECONTF_MAILNEWS);
    EXPECT_TRUE(has(mail, 28591));
    EXPECT_FALSE(has(mail, 437));
    EXPECT_LT(mail.size(), all.size());

    std::vector<UINT> nls = numbers(MIMECONTF_VALID_NLS);
    for (UINT own : {50000u, 50932u, 50949u, 52936u}) {
        EXPECT_FALSE(has(nls, own)) << own;
        EXPECT_TRUE(has(numbers(MIMECONTF_PRIVCONVERTER | MIMECONTF_VALID), own)) << own;
    }
    EXPECT_TRUE(has(nls, 65001));

    // The enumerator's own moves, as a dialog filling a list in batches meets them.
    ComPtr<IEnumCodePage> pages;
    ASSERT_EQ(service->EnumCodePages(0, pages.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(pages->Skip(count - 1), S_OK);
    ComPtr<IEnumCodePage> clone;
    ASSERT_EQ(pages->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
    MIMECPINFO two[2];
    ULONG fetched = 9;
    EXPECT_EQ(pages->Next(2, two, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(two[0].uiCodePage, all.back());
    EXPECT_EQ(pages->Next(2, two, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(clone->Next(1, two, nullptr), S_OK);
    EXPECT_EQ(two[0].uiCodePage, all.back());
    EXPECT_EQ(pages->Reset(), S_OK);
    EXPECT_EQ(pages->Next(1, two, nullptr), S_OK);
    EXPECT_EQ(two[0].uiCodePage, all.front());
    EXPECT_EQ(pages->Skip(count), S_FALSE);
}

TEST(MultiLanguage, CharsetNamesAndAliasesResolveWithoutRegardToCase) {
    struct Case {
        const OLECHAR* name;
        UINT internetEncoding;
        UINT codePage;
    };
    const Case cases[] = {
        {u"iso-8859-1", 28591, 1252},
        {u"ISO-8859-1", 28591, 1252},
        {u"Latin1", 28591, 1252},
        {u"iso_8859-1", 28591, 1252},
        {u"l1", 28591, 1252},
        {u"iso-8859-2", 28592, 1250},
        {u"ISO-8859-5", 28595, 1251},
        {u"iso-8859-15", 28605, 1252},
        {u"LATIN-9", 28605, 1252},
        {u"iso-8859-8-i", 38598, 1255},
        {u"windows-1252", 1252, 1252},
        {u"CP1252", 1252, 1252},
        {u"windows-1251", 1251, 1251},
        {u"x-cp1250", 1250, 1250},
        {u"koi8-r", 20866, 1251},
        {u"KOI8-U", 21866, 1251},
        {u"Shift_JIS", 932, 932},
        {u"x-sjis", 932, 932},
        {u"SJIS", 932, 932},
        {u"euc-jp", 51932, 932},
        {u"iso-2022-jp", 50220, 932},
        {u"csISO2022JP", 50221, 932},
        {u"_autodetect", 50932, 932},
        {u"gb2312", 936, 936},
        {u"GBK", 936, 936},
        {u"hz-gb-2312", 52936, 936},
        {u"gb18030", 54936, 936},
        {u"Big5", 950, 950},
        {u"euc-kr", 51949, 949},
        {u"ks_c_5601-1987", 949, 949},
        {u"iso-2022-kr", 50225, 949},
        {u"utf-8", 65001, 65001},
        {u"UTF8", 65001, 65001},
        {u"utf-7", 65000, 65000},
        {u"utf-16", 1200, 1200},
        {u"us-ascii", 20127, 1252},
        {u"ASCII", 20127, 1252},
        {u"x-user-defined", 50000, 1252},
    };
    ComPtr<IMultiLanguage> service = Service();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + Text(c.name).size()));
        vlm::Bstr name(c.name);
        MIMECSETINFO info{};
        ASSERT_EQ(service->GetCharsetInfo(name.Get(), &info), S_OK);
        EXPECT_EQ(info.uiInternetEncoding, c.internetEncoding);
        EXPECT_EQ(info.uiCodePage, c.codePage);
        EXPECT_EQ(Text(info.wszCharset), Text(c.name));
    }
}

TEST(MultiLanguage, UnknownNamesAndCodePagesFail) {
    ComPtr<IMultiLanguage> service = Service();
    const OLECHAR* names[] = {u"",
                              u"x",
                              u"x-unknown",
                              u"utf-9",
                              u"iso-8859-99",
                              u" utf-8",
                              u"utf-8 ",
                              u"\"utf-8\"",
                              u"latin",
                              u"8859-1",
                              u"iso-8859-1;",
                              u"utf_8",
                              u"utf-8\u00E9",
                              u"windows-1252x"};
    for (const OLECHAR* text : names) {
        vlm::Bstr name(text);
        MIMECSETINFO info;
        std::memset(&info, 0xAB, sizeof info);
        EXPECT_EQ(service->GetCharsetInfo(name.Get(), &info), E_FAIL);
        EXPECT_EQ(info.uiCodePage, 0xABABABABu);
    }
    MIMECSETINFO info{};
    EXPECT_EQ(service->GetCharsetInfo(nullptr, &info), E_FAIL);

    MIMECPINFO record{};
    UINT family = 7;
    for (UINT codePage : {0u, 1u, 12345u, 50001u, 65002u}) {
        SCOPED_TRACE(codePage);
        EXPECT_EQ(service->GetCodePageInfo(codePage, &record), E_FAIL);
        EXPECT_EQ(service->GetFamilyCodePage(codePage, &family), E_FAIL);
        EXPECT_EQ(service->IsConvertible(codePage, 65001), S_FALSE);
        EXPECT_EQ(service->IsConvertible(65001, codePage), S_FALSE);
        char out[8] = "zzzzzzz";
        UINT read = 3, written = sizeof out;
        DWORD mode = 0;
        EXPECT_EQ(service->ConvertString(&mode, codePage, 65001, Bytes("abc"), &read, Bytes(out), &written),
                  S_FALSE);
        EXPECT_EQ(written, sizeof out);
        EXPECT_STREQ(out, "zzzzzzz");
    }
    EXPECT_EQ(family, 7u);
}

TEST(MultiLanguage, CodePageRecordsCarryTheCharsetNamesAndFamily) {
    struct Case {
        UINT codePage;
        const OLECHAR* header;
        const OLECHAR* web;
        const OLECHAR* description;
        UINT family;
        BYTE gdiCharset;
    };
    const Case cases[] = {
        {1252, u"windows-1252", u"windows-1252", u"Western European (Windows)", 1252, 0},
        {28591, u"iso-8859-1", u"iso-8859-1", u"Western European (ISO)", 1252, 0},
        {20866, u"koi8-r", u"koi8-r", u"Cyrillic (KOI8-R)", 1251, 204},
        {932, u"shift_jis", u"shift_jis", u"Japanese (Shift-JIS)", 932, 128},
        {50221, u"iso-2022-jp", u"csISO2022JP", u"Japanese (JIS-Allow 1 byte Kana)", 932, 128},
        {50932, u"iso-2022-jp", u"_autodetect", u"Japanese (Auto-Select)", 932, 128},
        {949, u"ks_c_5601-1987", u"ks_c_5601-1987", u"Korean", 949, 129},
        {65001, u"utf-8", u"utf-8", u"Unicode (UTF-8)", 65001, 1},
    };
    ComPtr<IMultiLanguage> service = Service();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        MIMECPINFO record;
        std::memset(&record, 0xAB, sizeof record);
        ASSERT_EQ(service->GetCodePageInfo(c.codePage, &record), S_OK);
        EXPECT_EQ(Text(record.wszHeaderCharset), Text(c.header));
        EXPECT_EQ(Text(record.wszBodyCharset), Text(c.header));
        EXPECT_EQ(Text(record.wszWebCharset), Text(c.web));
        EXPECT_EQ(Text(record.wszDescription), Text(c.description));
        EXPECT_EQ(record.uiFamilyCodePage, c.family);
        EXPECT_EQ(record.bGDICharset, c.gdiCharset);
        EXPECT_NE(record.wszFixedWidthFont[0], u'\0');
        EXPECT_EQ(record.wszProportionalFont[MAX_MIMEFACE_NAME - 1], u'\0');
        EXPECT_TRUE(record.dwFlags & MIMECONTF_VALID);
        UINT family = 0;
        EXPECT_EQ(service->GetFamilyCodePage(c.codePage, &family), S_OK);
        EXPECT_EQ(family, c.family);
    }
}

struct Sample {
    UINT codePage;
    const char* utf8;
    const OLECHAR* wide;
    std::string bytes;
};

const Sample kSamples[] = {
    {28591, "café", u"café", "caf\xE9"},
    {28592, "Łódź", u"Łódź", "\xA3\xF3\x64\xBC"},
    {28595, "Привет", u"Привет", "\xBF\xE0\xD8\xD2\xD5\xE2"},
    {28605, "€ 1", u"€ 1", "\xA4 1"},
    {1251, "Привет", u"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
    {1252, "€ naïve", u"€ naïve", "\x80 na\xEFve"},
    {20866, "Привет", u"Привет", "\xF0\xD2\xC9\xD7\xC5\xD4"},
    {932, "日本語", u"日本語", "\x93\xFA\x96\x7B\x8C\xEA"},
    {50220, "日本", u"日本", "\x1B$BF|K\\\x1B(B"},
    {51932, "日本語", u"日本語", "\xC6\xFC\xCB\xDC\xB8\xEC"},
    {65001, "日本語 é", u"日本語 é", "日本語 é"},
    {936, "中文", u"中文", "\xD6\xD0\xCE\xC4"},
    {52936, "中文 a~b", u"中文 a~b", "~{VPND~} a~~b"},
    {950, "中文", u"中文", "\xA4\xA4\xA4\xE5"},
    {51949, "한국", u"한국", "\xC7\xD1\xB1\xB9"},
    {65000, "€", u"€", "+IKw-"},
    {1200, "é", u"é", std::string("\xE9\x00", 2)},
};

TEST(MultiLanguage, ConvertsSamplesBothWays) {
    ComPtr<IMultiLanguage> service = Service();
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.codePage);
        EXPECT_EQ(Converted(service.Get(), 65001, s.codePage, s.utf8), s.bytes);
        EXPECT_EQ(Converted(service.Get(), s.codePage, 65001, s.bytes), s.utf8);

        DWORD mode = 0;
        std::u16string wide(32, u'\0');
        UINT read = static_cast<UINT>(s.bytes.size()), written = static_cast<UINT>(wide.size());
        ASSERT_EQ(service->ConvertStringToUnicode(&mode, s.codePage, const_cast<char*>(s.bytes.data()), &read,
                                                  wide.data(), &written),
                  S_OK);
        EXPECT_EQ(wide.substr(0, written), Text(s.wide));
        std::string bytes(32, '\0');
        read = static_cast<UINT>(Text(s.wide).size());
        written = static_cast<UINT>(bytes.size());
        ASSERT_EQ(service->ConvertStringFromUnicode(&mode, s.codePage, const_cast<OLECHAR*>(s.wide), &read,
                                                    bytes.data(), &written),
                  S_OK);
        EXPECT_EQ(bytes.substr(0, written), s.bytes);
    }
}

TEST(MultiLanguage, ConvertsDirectlyBetweenTwoCodePages) {
    struct Case {
        UINT from, to;
        std::string in, out;
    };
    const Case cases[] = {
        {1251, 20866, "\xCF\xF0\xE8\xE2\xE5\xF2", "\xF0\xD2\xC9\xD7\xC5\xD4"},
        {932, 51932, "\x93\xFA\x96\x7B\x8C\xEA", "\xC6\xFC\xCB\xDC\xB8\xEC"},
        {28605, 1252, "\xA4", "\x80"},
        {28591, 28595, "caf\xE9", "caf?"}, // a character the target lacks
        {1252, 1252, std::string("\x81\x00\xFF", 3), std::string("\x81\x00\xFF", 3)},
    };
    ComPtr<IMultiLanguage> service = Service();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        EXPECT_EQ(Converted(service.Get(), c.from, c.to, c.in), c.out);
    }
}

TEST(MultiLanguage, ExplicitSizesConvertThroughZeroBytesAndKeepAnsiBytes) {
    ComPtr<IMultiLanguage> service = Service();
    std::string every;
    for (int b = 0; b < 256; ++b)
        every += static_cast<char>(b);
    std::string utf8 = Converted(service.Get(), 28591, 65001, every);
    EXPECT_EQ(utf8.size(), 128u + 2 * 128u);
    EXPECT_EQ(Converted(service.Get(), 65001, 28591, utf8), every);

    const std::string notUtf8 = "a\xFF\xC3(\x80z";
    EXPECT_EQ(Converted(service.Get(), 65001, 65001, notUtf8), notUtf8);
    EXPECT_EQ(Converted(service.Get(), 65001, 1252, notUtf8), "a?"
                                                              "?(?z");
}

TEST(MultiLanguage, SizeQueriesAndBuffersThatJustFit) {
    ComPtr<IMultiLanguage> service = Service();
    const std::string text = "naïve €"; // 10 bytes of UTF-8, 7 in code page 1252
    DWORD mode = 0;

    for (bool zeroTerminated : {false, true}) {
        SCOPED_TRACE(zeroTerminated);
        UINT read = zeroTerminated ? 0xFFFFFFFF : static_cast<UINT>(text.size());
        UINT needed = 12345;
        ASSERT_EQ(service->ConvertString(&mode, 65001, 1252, Bytes(text), &read, nullptr, &needed), S_OK);
        EXPECT_EQ(needed, 7u);
        EXPECT_EQ(read, 10u);
        EXPECT_EQ(mode, 0u);
    }
    UINT needed = 0;
    ASSERT_EQ(service->ConvertString(&mode, 65001, 1252, Bytes(text), nullptr, nullptr, &needed), S_OK);
    EXPECT_EQ(needed, 7u);

    char out[9];
    std::memset(out, '#', sizeof out);
    UINT read = 10, written = 7;
    ASSERT_EQ(
        service->ConvertString(&mode, 65001, 1252, Bytes(text), &read, Bytes({out, sizeof out}), &written),
        S_OK);
    EXPECT_EQ(std::string(out, sizeof out), "na\xEFve \x80##");

    std::memset(out, '#', sizeof out);
    written = 6;
    read = 10;
    EXPECT_EQ(
        service->ConvertString(&mode, 65001, 1252, Bytes(text), &read, Bytes({out, sizeof out}), &written),
        E_FAIL);
    EXPECT_EQ(std::string(out, sizeof out), "#########");
    EXPECT_EQ(written, 6u);

    read = 0;
    written = 0;
    EXPECT_EQ(service->ConvertString(&mode, 1252, 65001, nullptr, &read, nullptr, &written), S_OK);
    EXPECT_EQ(written, 0u);
    read = 3;
    EXPECT_EQ(service->ConvertString(&mode, 1252, 65001, nullptr, &read, nullptr, &written), E_FAIL);
    EXPECT_EQ(service->ConvertString(&mode, 1252, 65001, Bytes("abc"), nullptr, nullptr, nullptr), E_FAIL);

    UINT units = 0;
    read = 6;
    ASSERT_EQ(service->ConvertStringToUnicode(&mode, 932, const_cast<char*>("\x93\xFA\x96\x7B\x8C\xEA"),
                                              &read, nullptr, &units),
              S_OK);
    EXPECT_EQ(units, 3u);
    UINT bytes = 0;
    ASSERT_EQ(service->ConvertStringFromUnicode(&mode, 65001, const_cast<OLECHAR*>(u"日本語"), nullptr,
                                                nullptr, &bytes),
              S_OK);
    EXPECT_EQ(bytes, 9u);
}

TEST(MultiLanguage, ConversionThatGrowsIsNeverCut) {
    struct Case {
        UINT from, to;
        std::string in;
    };
    const Case cases[] = {
        {28591, 65001, std::string(300, '\xE9')},
        {932, 65001, "\x93\xFA\x96\x7B\x8C\xEA"},
        {1251, 65001, "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {65001, 52936, "中"},
        {65001, 50220, "a日b"},
        {65001, 1200, "abc"},
    };
    ComPtr<IMultiLanguage> service = Service();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        std::string whole = Converted(service.Get(), c.from, c.to, c.in);
        ASSERT_GT(whole.size(), c.in.size());

        // Room for as many bytes as the source has, as a body converter gives.
        std::string room(c.in.size(), '#');
        DWORD mode = 0;
        UINT read = static_cast<UINT>(c.in.size()), written = static_cast<UINT>(room.size());
        EXPECT_EQ(service->ConvertString(&mode, c.from, c.to, Bytes(c.in), &read, Bytes(room), &written),
                  E_FAIL);
        EXPECT_EQ(room, std::string(c.in.size(), '#'));

        std::string exact(whole.size(), '#');
        written = static_cast<UINT>(exact.size());
        EXPECT_EQ(service->ConvertString(&mode, c.from, c.to, Bytes(c.in), &read, Bytes(exact), &written),
                  S_OK);
        EXPECT_EQ(exact, whole);
    }
}

// Long texts into the ANSI page pass through UTF-16 a piece at a time; for every page the result is
// what the whole text through UTF-16 gives, however its characters and bad bytes meet the pieces.
TEST(MultiLanguage, LongTextsConvertIntoTheAnsiPageAsTheWholeTextWould) {
    ComPtr<IMultiLanguage> service = Service();
    uint64_t state = 7;
    std::string text;
    while (text.size() < 40000) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const unsigned pick = static_cast<unsigned>(state >> 33);
        // Mostly ASCII with line breaks, escapes and shift characters, now and then any byte.
        text += pick % 4 == 0 ? static_cast<char>(pick >> 8) : "ab \r\n~{+-\x1b$B"[pick % 13];
    }
    UINT count = 0;
    ASSERT_EQ(service->GetNumberOfCodePageInfo(&count), S_OK);
    ComPtr<IEnumCodePage> pages;
    ASSERT_EQ(service->EnumCodePages(0, pages.ReleaseAndGetAddressOf()), S_OK);
    std::vector<MIMECPINFO> records(count);
    ULONG fetched = 0;
    ASSERT_EQ(pages->Next(count, records.data(), &fetched), S_OK);
    for (const MIMECPINFO& page : records) {
        SCOPED_TRACE(page.uiCodePage);
        if (service->IsConvertible(page.uiCodePage, 65001) != S_OK)
            continue;
        DWORD mode = 0;
        UINT read = static_cast<UINT>(text.size()), units = 0;
        ASSERT_EQ(
            service->ConvertStringToUnicode(&mode, page.uiCodePage, text.data(), &read, nullptr, &units),
            S_OK);
        std::u16string wide(units, u'\0');
        ASSERT_EQ(
            service->ConvertStringToUnicode(&mode, page.uiCodePage, text.data(), &read, wide.data(), &units),
            S_OK);
        EXPECT_EQ(Converted(service.Get(), page.uiCodePage, 65001, text), vlm::Utf16ToUtf8Preserving(wide));
    }
}

TEST(MultiLanguage, AutoSelectReadsWhatTheBytesAre) {
    struct Case {
        UINT codePage;
        std::string bytes;
        const char* utf8;
    };
    const Case cases[] = {
        {50932, "\x93\xFA\x96\x7B\x8C\xEA", "日本語"}, // Shift-JIS
        {50932, "\xC6\xFC\xCB\xDC\xB8\xEC", "日本語"}, // EUC-JP
        {50932, "\x1B$BF|K\\8l\x1B(B", "日本語"},      // JIS
        {50932, "a\x1B(I1\x1B(Bb", "aｱb"},             // JIS with one-byte kana
        {50932, "\x82\xA0\xB1", "あｱ"},                // Shift-JIS hiragana and one-byte kana
        {50949, "\xC7\xD1\xB1\xB9", "한국"},           // EUC-KR
        {50949, "\x1B$)C\x0EGQ19\x0F", "한국"},        // ISO-2022-KR
        {52936, "~{VPND~}~~x~\nY", "中文~xY"},         // HZ with a tilde and a joined line
        {52936, "~{VP\nab", "中\nab"},                 // a line break ends a double-byte run
    };
    ComPtr<IMultiLanguage> service = Service();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Converted(service.Get(), c.codePage, 65001, c.bytes), c.utf8);
    }
    EXPECT_EQ(Converted(service.Get(), 65001, 50932, "日本"), "\x1B$BF|K\\\x1B(B");
    EXPECT_EQ(Converted(service.Get(), 65001, 50949, "한국"), "\xC7\xD1\xB1\xB9");
}

TEST(MultiLanguage, LocaleMembersAreNotServed) {
    ComPtr<IMultiLanguage> service = Service();
    BSTR name = nullptr;
    EXPECT_EQ(service->GetRfc1766FromLcid(0x409, &name), E_NOTIMPL);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(service->CreateConvertCharset(1252, 65001, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(service->ConvertStringReset(), S_OK);
}
} // namespace
