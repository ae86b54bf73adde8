// The multi-language service: code-page records, charset names and conversions between code pages,
// all standing on the one code-page table (platform/win32/CodePageTable.h) and iconv.
//
// CoCreateInstance(CLSID_CMultiLanguage, ..., IID_IMultiLanguage, ...) makes one in any process, with
// no registration; a class object registered with CoRegisterClassObject takes precedence.
//
// Conversions are whole-string: the mode word is neither read nor written and ConvertStringReset has
// nothing to reset. Code page 65001 is the ANSI code page with its byte-preserving rule, so bytes that
// are not UTF-8 survive a trip through it. Undecodable bytes become U+FFFD and characters the target
// lacks become its '?'. Code pages 50932 and 50949 (auto-select) decode Shift-JIS, EUC-JP or JIS, and
// Korean or ISO-2022-KR, by what the bytes are; they encode as JIS and as code page 949.
#pragma once

#include "platform/com/Unknown.h"

inline constexpr UINT MAX_MIMECP_NAME = 64;
inline constexpr UINT MAX_MIMECSET_NAME = 50;
inline constexpr UINT MAX_MIMEFACE_NAME = 32;

// The uses of a code page, in MIMECPINFO::dwFlags and as EnumCodePages' filter.
enum MIMECONTF : DWORD {
    MIMECONTF_MAILNEWS = 0x00000001,
    MIMECONTF_BROWSER = 0x00000002,
    MIMECONTF_MINIMAL = 0x00000004,
    MIMECONTF_IMPORT = 0x00000008,
    MIMECONTF_SAVABLE_MAILNEWS = 0x00000100,
    MIMECONTF_SAVABLE_BROWSER = 0x00000200,
    MIMECONTF_EXPORT = 0x00000400,
    MIMECONTF_PRIVCONVERTER = 0x00010000,
    MIMECONTF_VALID = 0x00020000,
    MIMECONTF_VALID_NLS = 0x00040000,
    MIMECONTF_MIME_IE4 = 0x10000000,
    MIMECONTF_MIME_LATEST = 0x20000000,
    MIMECONTF_MIME_REGISTRY = 0x40000000,
};

// Texts are zero-terminated and cut to fit their arrays.
struct MIMECPINFO {
    DWORD dwFlags; // MIMECONTF bits
    UINT uiCodePage;
    UINT uiFamilyCodePage;
    OLECHAR wszDescription[MAX_MIMECP_NAME];
    OLECHAR wszWebCharset[MAX_MIMECSET_NAME];
    OLECHAR wszHeaderCharset[MAX_MIMECSET_NAME];
    OLECHAR wszBodyCharset[MAX_MIMECSET_NAME];
    OLECHAR wszFixedWidthFont[MAX_MIMEFACE_NAME];
    OLECHAR wszProportionalFont[MAX_MIMEFACE_NAME];
    BYTE bGDICharset;
};
using PMIMECPINFO = MIMECPINFO*;

struct MIMECSETINFO {
    UINT uiCodePage;         // the Windows (family) code page of the charset
    UINT uiInternetEncoding; // the code page the charset's text is in
    OLECHAR wszCharset[MAX_MIMECSET_NAME];
};
using PMIMECSETINFO = MIMECSETINFO*;

// Not served here: the members that take them answer E_NOTIMPL.
struct IEnumRfc1766;
struct IMLangConvertCharset;
struct RFC1766INFO;
using PRFC1766INFO = RFC1766INFO*;

struct IEnumCodePage : IUnknown {
    static constexpr IID iid = MakeGuid("275C23E3-3747-11D0-9FEA-00AA003F8646");
    // A second enumerator over the same records, at the same place.
    virtual HRESULT Clone(IEnumCodePage** ppEnum) = 0;
    // Copies up to celt records into rgelt (the caller's array of celt) and moves on by as many;
    // S_OK when all celt were given, S_FALSE when fewer were left. pceltFetched may be null only
    // when celt is 1.
    virtual HRESULT Next(ULONG celt, PMIMECPINFO rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Reset() = 0;
    // S_FALSE when fewer than celt were left (it then stands at the end).
    virtual HRESULT Skip(ULONG celt) = 0;

protected:
    ~IEnumCodePage() = default;
};

struct IMultiLanguage : IUnknown {
    static constexpr IID iid = MakeGuid("275C23E1-3747-11D0-9FEA-00AA003F8646");
    // How many code pages have a record.
    virtual HRESULT GetNumberOfCodePageInfo(UINT* pcCodePage) = 0;
    // The record of a code page; E_FAIL for a code page without one or a null record.
    virtual HRESULT GetCodePageInfo(UINT uiCodePage, PMIMECPINFO pCodePageInfo) = 0;
    // The Windows code page whose fonts uiCodePage shares; E_FAIL as for GetCodePageInfo.
    virtual HRESULT GetFamilyCodePage(UINT uiCodePage, UINT* puiFamilyCodePage) = 0;
    // The records whose flags hold every bit of grfFlags (0: all), by code-page number.
    virtual HRESULT EnumCodePages(DWORD grfFlags, IEnumCodePage** ppEnumCodePage) = 0;
    // The code pages of a charset name or alias, compared without regard to ASCII case; wszCharset
    // repeats the name. E_FAIL (the record untouched) for a name the table does not carry.
    virtual HRESULT GetCharsetInfo(BSTR Charset, PMIMECSETINFO pCharsetInfo) = 0;
    // S_OK when both code pages have a record and their converters are at hand, else S_FALSE.
    virtual HRESULT IsConvertible(DWORD dwSrcEncoding, DWORD dwDstEncoding) = 0;
    // Converts *pcSrcSize bytes (up to the first zero byte, which is not converted, when
    // pcSrcSize is null or holds 0xFFFFFFFF) from one code page to the other. A null pDstStr asks
    // for the size: *pcDstSize becomes the bytes needed. Otherwise the result must fit into
    // *pcDstSize bytes: it is written whole and *pcDstSize becomes its length, or nothing is written
    // and E_FAIL returned, never a cut result. On success *pcSrcSize (when given) becomes the bytes
    // read. S_FALSE (nothing changed) when IsConvertible would say so; E_FAIL without pcDstSize
    // or without source bytes to read.
    virtual HRESULT ConvertString(DWORD* pdwMode, DWORD dwSrcEncoding, DWORD dwDstEncoding, BYTE* pSrcStr,
                                  UINT* pcSrcSize, BYTE* pDstStr, UINT* pcDstSize) = 0;
    // As ConvertString into UTF-16: *pcDstSize counts units.
    virtual HRESULT ConvertStringToUnicode(DWORD* pdwMode, DWORD dwEncoding, CHAR* pSrcStr, UINT* pcSrcSize,
                                           OLECHAR* pDstStr, UINT* pcDstSize) = 0;
    // As ConvertString from UTF-16: *pcSrcSize counts units (a zero unit ends a text of unknown size).
    virtual HRESULT ConvertStringFromUnicode(DWORD* pdwMode, DWORD dwEncoding, OLECHAR* pSrcStr,
                                             UINT* pcSrcSize, CHAR* pDstStr, UINT* pcDstSize) = 0;
    virtual HRESULT ConvertStringReset() = 0;
    virtual HRESULT GetRfc1766FromLcid(LCID Locale, BSTR* pbstrRfc1766) = 0;
    virtual HRESULT GetLcidFromRfc1766(LCID* pLocale, BSTR bstrRfc1766) = 0;
    virtual HRESULT EnumRfc1766(IEnumRfc1766** ppEnumRfc1766) = 0;
    virtual HRESULT GetRfc1766Info(LCID Locale, PRFC1766INFO pRfc1766Info) = 0;
    virtual HRESULT CreateConvertCharset(UINT uiSrcCodePage, UINT uiDstCodePage, DWORD dwProperty,
                                         IMLangConvertCharset** ppMLangConvertCharset) = 0;

protected:
    ~IMultiLanguage() = default;
};

inline constexpr IID IID_IMultiLanguage = IMultiLanguage::iid;
inline constexpr IID IID_IEnumCodePage = IEnumCodePage::iid;
inline constexpr CLSID CLSID_CMultiLanguage = MakeGuid("275C23E2-3747-11D0-9FEA-00AA003F8646");

namespace vlm {
// The class object of CLSID_CMultiLanguage, as CoGetClassObject hands it out.
HRESULT GetMultiLanguageClassObject(REFIID iid, void** ppv);
} // namespace vlm
