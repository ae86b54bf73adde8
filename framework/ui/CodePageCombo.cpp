/*
 * Fills a combo box with the character sets that both a fixed name table and the code-page service
 * know, then finds the entry to preselect. The service's answer is first gathered into a set; the
 * table is then walked in its own order, so the table decides names and insertion order while the
 * set only filters. Selecting is left to the caller, who gets an index back. A service failure
 * leaves an empty or shorter list and is not reported.
 */
#include "framework/ui/CodePageCombo.h"

#include "platform/com/ClassRegistry.h"
#include "platform/mlang/MultiLanguage.h"

#include <set>

namespace {
struct CodePageName {
    UINT codePage;
    const char* name;
};

// 50221 and 50222 share one display name, so the item data is what tells their entries apart.
constexpr CodePageName kCodePageNames[] = {
    {28596, "Arabic (ISO)"},
    {1256, "Arabic (Windows)"},
    {28594, "Baltic (ISO)"},
    {1257, "Baltic (Windows)"},
    {852, "Central European (DOS)"},
    {28592, "Central European (ISO)"},
    {1250, "Central European (Windows)"},
    {936, "Chinese Simplified (GB2312)"},
    {52936, "Chinese Simplified (HZ)"},
    {950, "Chinese Traditional (Big5)"},
    {866, "Cyrillic (DOS)"},
    {28595, "Cyrillic (ISO)"},
    {20866, "Cyrillic (KOI8-R)"},
    {1251, "Cyrillic (Windows)"},
    {28597, "Greek (ISO)"},
    {1253, "Greek (Windows)"},
    {28598, "Hebrew (ISO)"},
    {1255, "Hebrew (Windows)"},
    {20106, "IA5 (German)"},
    {20105, "IA5 (IRV)"},
    {20108, "IA5 (Norwegian)"},
    {20107, "IA5 (Swedish)"},
    {50932, "Japanese (Auto Select)"},
    {51932, "Japanese (EUC)"},
    {50221, "Japanese (JIS-Allow 1 byte Kana)"},
    {50222, "Japanese (JIS-Allow 1 byte Kana)"},
    {50220, "Japanese (JIS)"},
    {932, "Japanese (Shift-JIS)"},
    {949, "Korean"},
    {50949, "Korean (Auto Select)"},
    {51949, "Korean (EUC)"},
    {50225, "Korean (ISO)"},
    {28593, "Latin 3 (ISO)"},
    {874, "Thai (Windows)"},
    {1254, "Turkish Alphabet"},
    {1200, "Universal Alphabet"},
    {1201, "Universal (Big-Endian)"},
    {65000, "Universal (UTF-7)"},
    {65001, "Universal (UTF-8)"},
    {50000, "User Defined"},
    {1258, "Vietnamese (Windows)"},
    {28591, "Western European (ISO)"},
    {1252, "Western European (Windows)"},
};

constexpr ULONG kBatch = 10;

// The code pages the service lists for mail and news as valid; none without the service.
std::set<UINT> KnownCodePages() {
    std::set<UINT> known;
    ComPtr<IMultiLanguage> service;
    if (FAILED(CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_INPROC_SERVER, IID_IMultiLanguage,
                                reinterpret_cast<void**>(service.ReleaseAndGetAddressOf()))) ||
        !service)
        return known;
    ComPtr<IEnumCodePage> pages;
    if (FAILED(
            service->EnumCodePages(MIMECONTF_MAILNEWS | MIMECONTF_VALID, pages.ReleaseAndGetAddressOf())) ||
        !pages)
        return known;
    MIMECPINFO batch[kBatch];
    ULONG fetched = 0;
    // A full batch means more may follow, a short one ends the list: 23 pages arrive as 10, 10 and
    // 3, while 20 need a third call that fetches 0.
    do {
        fetched = 0;
        // A failure midway keeps the pages gathered so far.
        if (FAILED(pages->Next(kBatch, batch, &fetched)))
            break;
        for (ULONG i = 0; i < fetched && i < kBatch; ++i)
            known.insert(batch[i].uiCodePage);
    } while (fetched == kBatch);
    return known;
}
} // namespace

int KVBFillCodePageCombo(vlm::ui::ComboBox& combo, UINT codePage) {
    const std::set<UINT> known = KnownCodePages();
    for (const CodePageName& row : kCodePageNames) {
        if (!known.count(row.codePage))
            continue;
        const int index = combo.AddString(row.name);
        if (index >= 0)
            combo.SetItemData(index, row.codePage);
    }
    // Searches only after all rows are in, because an insertion into a sorted combo box can shift
    // the indexes returned earlier.
    for (int index = 0; index < combo.GetCount(); ++index)
        if (combo.GetItemData(index) == codePage)
            return index;
    return 0;
}
