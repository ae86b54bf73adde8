#include "platform/mlang/MultiLanguage.h"

#include "platform/atl/ClassFactory.h"
#include "platform/atl/Enumerator.h"
#include "platform/com/ClassRegistry.h"
#include "platform/mlang/CodePageConversion.h"
#include "platform/mlang/CodePageRecord.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/CodePageTable.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

template <> struct vlm::EnumItemCopy<MIMECPINFO, MIMECPINFO> {
    static HRESULT CopyOut(const MIMECPINFO& from, MIMECPINFO* to) {
        *to = from;
        return S_OK;
    }
    static void Discard(MIMECPINFO*) {}
};

namespace {
constexpr UINT kZeroTerminated = 0xFFFFFFFF;

// The row of a code page the service can convert, or null.
const vlm::CodePageInfo* Convertible(DWORD codePage) {
    const vlm::CodePageInfo* page = vlm::FindCodePage(codePage);
    return page && vlm::CanConvert(*page) ? page : nullptr;
}

// The source text of a conversion; false when there is none to read.
template <class Unit> bool SourceText(const Unit* text, const UINT* size, std::basic_string_view<Unit>& out) {
    if (!size || *size == kZeroTerminated) {
        if (!text)
            return false;
        out = std::basic_string_view<Unit>(text);
        return true;
    }
    if (*size > 0 && !text)
        return false;
    out = std::basic_string_view<Unit>(text, *size);
    return true;
}

// Hands a finished conversion out whole: a size query, or a copy into a buffer big enough.
template <class Unit>
HRESULT Deliver(const std::basic_string<Unit>& result, std::size_t read, UINT* sourceSize, Unit* destination,
                UINT* destinationSize) {
    if (result.size() > UINT_MAX)
        return E_FAIL;
    if (destination) {
        if (result.size() > *destinationSize)
            return E_FAIL;
        std::copy(result.begin(), result.end(), destination);
    }
    *destinationSize = static_cast<UINT>(result.size());
    if (sourceSize)
        *sourceSize = static_cast<UINT>(read);
    return S_OK;
}

// A conversion into 65001, the ANSI code page, from a row read as it goes: the text passes through
// UTF-16 a piece at a time, so a long body is never held whole in UTF-16 nor built apart from the
// caller's buffer. It is run once to count and, when there is a buffer that holds the count, once
// more to write, so a buffer too small is left as it was. False when the row is read whole.
bool DeliverToAnsiInPieces(const vlm::CodePageInfo& from, std::string_view in, UINT* sourceSize,
                           char* destination, UINT* destinationSize, HRESULT& result) {
    auto eachPiece = [&](auto put) {
        return vlm::DecodeCodePagePieces(from, in, [&](std::u16string_view wide) {
            put(std::string_view(vlm::Utf16ToUtf8Preserving(wide)));
        });
    };
    std::size_t size = 0;
    if (!eachPiece([&](std::string_view bytes) { size += bytes.size(); }))
        return false;
    result = E_FAIL;
    if (size > UINT_MAX || (destination && size > *destinationSize))
        return true;
    if (destination) {
        char* const end = destination + size;
        eachPiece([&](std::string_view bytes) {
            const std::size_t room = static_cast<std::size_t>(end - destination);
            destination = std::copy_n(bytes.data(), std::min(bytes.size(), room), destination);
        });
    }
    *destinationSize = static_cast<UINT>(size);
    if (sourceSize)
        *sourceSize = static_cast<UINT>(in.size());
    result = S_OK;
    return true;
}

class MultiLanguage final : public vlm::ComClass<MultiLanguage, IMultiLanguage> {
public:
    HRESULT GetNumberOfCodePageInfo(UINT* pcCodePage) override {
        if (!pcCodePage)
            return E_FAIL;
        *pcCodePage = static_cast<UINT>(vlm::CodePages().size());
        return S_OK;
    }

    HRESULT GetCodePageInfo(UINT uiCodePage, PMIMECPINFO pCodePageInfo) override {
        const vlm::CodePageInfo* page = vlm::FindCodePage(uiCodePage);
        if (!page || !pCodePageInfo)
            return E_FAIL;
        *pCodePageInfo = vlm::CodePageRecord(*page);
        return S_OK;
    }

    HRESULT GetFamilyCodePage(UINT uiCodePage, UINT* puiFamilyCodePage) override {
        const vlm::CodePageInfo* page = vlm::FindCodePage(uiCodePage);
        if (!page || !puiFamilyCodePage)
            return E_FAIL;
        *puiFamilyCodePage = page->family;
        return S_OK;
    }

    HRESULT EnumCodePages(DWORD grfFlags, IEnumCodePage** ppEnumCodePage) override {
        if (!ppEnumCodePage)
            return E_POINTER;
        *ppEnumCodePage = nullptr;
        std::vector<MIMECPINFO> records;
        try {
            for (const vlm::CodePageInfo& page : vlm::CodePages()) {
                MIMECPINFO record = vlm::CodePageRecord(page);
                if ((record.dwFlags & grfFlags) == grfFlags)
                    records.push_back(record);
            }
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return vlm::CreateSnapshotEnumerator<IEnumCodePage, MIMECPINFO>(std::move(records), ppEnumCodePage);
    }

    HRESULT GetCharsetInfo(BSTR Charset, PMIMECSETINFO pCharsetInfo) override {
        if (!Charset || !pCharsetInfo)
            return E_FAIL;
        std::u16string_view wide(Charset);
        // Every name the table carries is ASCII.
        if (std::ranges::any_of(wide, [](char16_t c) { return c > 0x7F; }))
            return E_FAIL;
        const vlm::CodePageInfo* page = vlm::FindCharset(std::string(wide.begin(), wide.end()));
        if (!page)
            return E_FAIL;
        pCharsetInfo->uiCodePage = page->family;
        pCharsetInfo->uiInternetEncoding = page->number;
        std::size_t n = std::min<std::size_t>(wide.size(), MAX_MIMECSET_NAME - 1);
        std::fill(std::copy_n(wide.begin(), n, pCharsetInfo->wszCharset), std::end(pCharsetInfo->wszCharset),
                  u'\0');
        return S_OK;
    }

    HRESULT IsConvertible(DWORD dwSrcEncoding, DWORD dwDstEncoding) override {
        return Convertible(dwSrcEncoding) && Convertible(dwDstEncoding) ? S_OK : S_FALSE;
    }

    HRESULT ConvertString(DWORD*, DWORD dwSrcEncoding, DWORD dwDstEncoding, BYTE* pSrcStr, UINT* pcSrcSize,
                          BYTE* pDstStr, UINT* pcDstSize) override {
        std::string_view in;
        if (!pcDstSize || !SourceText(reinterpret_cast<const char*>(pSrcStr), pcSrcSize, in))
            return E_FAIL;
        const vlm::CodePageInfo* from = Convertible(dwSrcEncoding);
        const vlm::CodePageInfo* to = Convertible(dwDstEncoding);
        if (!from || !to)
            return S_FALSE;
        return Guarded([&] {
            HRESULT result = S_OK;
            if (from != to && to->number == CP_UTF8 &&
                DeliverToAnsiInPieces(*from, in, pcSrcSize, reinterpret_cast<char*>(pDstStr), pcDstSize,
                                      result))
                return result;
            std::string out =
                from == to ? std::string(in) : vlm::EncodeCodePage(*to, vlm::DecodeCodePage(*from, in));
            return Deliver(out, in.size(), pcSrcSize, reinterpret_cast<char*>(pDstStr), pcDstSize);
        });
    }

    HRESULT ConvertStringToUnicode(DWORD*, DWORD dwEncoding, CHAR* pSrcStr, UINT* pcSrcSize, OLECHAR* pDstStr,
                                   UINT* pcDstSize) override {
        std::string_view in;
        if (!pcDstSize || !SourceText<char>(pSrcStr, pcSrcSize, in))
            return E_FAIL;
        const vlm::CodePageInfo* from = Convertible(dwEncoding);
        if (!from)
            return S_FALSE;
        return Guarded([&] {
            return Deliver(vlm::DecodeCodePage(*from, in), in.size(), pcSrcSize, pDstStr, pcDstSize);
        });
    }

    HRESULT ConvertStringFromUnicode(DWORD*, DWORD dwEncoding, OLECHAR* pSrcStr, UINT* pcSrcSize,
                                     CHAR* pDstStr, UINT* pcDstSize) override {
        std::u16string_view in;
        if (!pcDstSize || !SourceText<OLECHAR>(pSrcStr, pcSrcSize, in))
            return E_FAIL;
        const vlm::CodePageInfo* to = Convertible(dwEncoding);
        if (!to)
            return S_FALSE;
        return Guarded(
            [&] { return Deliver(vlm::EncodeCodePage(*to, in), in.size(), pcSrcSize, pDstStr, pcDstSize); });
    }

    HRESULT ConvertStringReset() override { return S_OK; }

    HRESULT GetRfc1766FromLcid(LCID, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetLcidFromRfc1766(LCID*, BSTR) override { return E_NOTIMPL; }
    HRESULT EnumRfc1766(IEnumRfc1766**) override { return E_NOTIMPL; }
    HRESULT GetRfc1766Info(LCID, PRFC1766INFO) override { return E_NOTIMPL; }
    HRESULT CreateConvertCharset(UINT, UINT, DWORD, IMLangConvertCharset**) override { return E_NOTIMPL; }

private:
    template <class F> static HRESULT Guarded(F&& convert) {
        try {
            return convert();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
};
} // namespace

namespace vlm {
HRESULT GetMultiLanguageClassObject(REFIID iid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<ClassFactory> factory;
    HRESULT hr = CreateObject(factory, ThisModule(), &CreateInstance<MultiLanguage>);
    if (FAILED(hr))
        return hr;
    return factory->QueryInterface(iid, ppv);
}
} // namespace vlm

namespace {
[[maybe_unused]] const bool multiLanguageRegistered =
    (vlm::RegisterSystemClass(CLSID_CMultiLanguage, vlm::GetMultiLanguageClassObject), true);
} // namespace
