// IKVBMessageContentType: a Content-Type value taken apart into type, subtype and parameters, and
// put together again.
//
// Type codes: 1 text, 2 image, 3 audio, 4 video, 5 application, 6 message, 7 multipart. Subtype
// codes: 1 alternative, 2 appledouble, 3 applefile, 4 basic, 5 delivery-status, 6 digest,
// 7 encrypted, 8 enriched, 9 external-body, 10 gif, 11 html, 12 jpeg, 13 mixed, 14 mpeg,
// 15 octet-stream, 16 plain, 17 parallel, 18 partial, 19 postscript, 20 report, 21 related,
// 22 richtext, 23 rfc822, 24 rfc822-headers, 25 signed. A code is read from the stored text in any
// letter case; any other text (also "unknown" and the empty text) reads as -1. Writing a code stores
// the table's text; otherwise type code 0 stores the empty text, subtype code 0 the text "empty",
// and any other code "unknown".
#pragma once

#include "vortane/MessageParametersInterface.h"

struct IKVBMessageContentType : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("AC79168B-B5C1-49F2-95F8-14F0C1EEAFBD");

    virtual HRESULT get_TypeStr(BSTR* type) = 0;
    virtual HRESULT put_TypeStr(BSTR type) = 0;
    virtual HRESULT get_SubTypeStr(BSTR* subtype) = 0;
    virtual HRESULT put_SubTypeStr(BSTR subtype) = 0;
    // The object's own list, never null; shared with every caller that asked for it.
    virtual HRESULT get_Parameters(IKVBMessageParameters** parameters) = 0;
    // Replaces type, subtype and every parameter with those read from the field's value.
    virtual HRESULT Parse(BSTR text) = 0;
    virtual HRESULT Assemble(BSTR* text) = 0;
    // The parameter "boundary": null when absent; put replaces or adds it.
    virtual HRESULT get_Boundary(BSTR* boundary) = 0;
    virtual HRESULT put_Boundary(BSTR boundary) = 0;
    // Makes a boundary for the nesting level from the clock, stores it as "boundary" and returns it
    // when boundary is not null. Calls within one second with one level make the same boundary.
    // A negative level is E_INVALIDARG.
    virtual HRESULT CreateBoundary(LONG level, BSTR* boundary) = 0;
    virtual HRESULT get_Type(LONG* code) = 0;
    virtual HRESULT put_Type(LONG code) = 0;
    virtual HRESULT get_SubType(LONG* code) = 0;
    virtual HRESULT put_SubType(LONG code) = 0;
};

// The codes that code of this library and its callers test for or write; ContentType.cpp checks them
// against its tables at compile time.
inline constexpr LONG kKVBTypeText = 1;
inline constexpr LONG kKVBTypeMessage = 6;
inline constexpr LONG kKVBTypeMultipart = 7;
inline constexpr LONG kKVBSubTypeAlternative = 1;
inline constexpr LONG kKVBSubTypeDigest = 6;
inline constexpr LONG kKVBSubTypeHtml = 11;
inline constexpr LONG kKVBSubTypeMixed = 13;
inline constexpr LONG kKVBSubTypePlain = 16;
inline constexpr LONG kKVBSubTypeRfc822 = 23;

inline constexpr CLSID CLSID_KVBMessageContentType = MakeGuid("F55B91B1-A04C-41E3-B475-02C252C2BBDB");

template <> struct vlm::DispatchTable<IKVBMessageContentType> {
    using I = IKVBMessageContentType;
    static constexpr DispatchMember members[] = {
        DispGet<&I::get_TypeStr>("TypeStr", 1),
        DispPut<&I::put_TypeStr>("TypeStr", 1),
        DispGet<&I::get_SubTypeStr>("SubTypeStr", 2),
        DispPut<&I::put_SubTypeStr>("SubTypeStr", 2),
        DispGet<&I::get_Parameters>("Parameters", 3),
        DispMethod<&I::Parse>("Parse", 4),
        DispMethod<&I::Assemble>("Assemble", 5),
        DispGet<&I::get_Boundary>("Boundary", 6),
        DispPut<&I::put_Boundary>("Boundary", 6),
        DispMethod<&I::CreateBoundary>("CreateBoundary", 7),
        DispGet<&I::get_Type>("Type", 8),
        DispPut<&I::put_Type>("Type", 8),
        DispGet<&I::get_SubType>("SubType", 9),
        DispPut<&I::put_SubType>("SubType", 9),
    };
};
