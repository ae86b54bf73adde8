// IKVBHeaderCharset: header field values between RFC 2047 encoded words and plain ANSI text.
//
// Parse decodes every encoded word of a value into the ANSI code page and sets *decoded only when the
// text changed; Assemble writes a value with bytes above 0x7F as one encoded word in the header
// charset of the ANSI code page and sets *encoded only when there is such a result. Either leaves its
// out string untouched otherwise (callers pass it null and keep their own text), and runs also when
// the out pointer is null. Every member answers S_OK.
//
// DefaultEncoding: the code page assumed for header text that declares no usable charset (0: none).
// DefaultTextEncoding: the encoding Assemble writes, 1 Q, 2 B, 0 the text unencoded (initially 2).
// Parse sets it to the letter of the last encoded word it met (0 for one neither B nor Q).
// Parameters: the header block whose Content-Type charset applies to undeclared text and which
// Assemble marks with MIME-Version 1.0 and the charset it wrote.
#pragma once

#include "vortane/MessageParametersInterface.h"

inline constexpr CLSID CLSID_KVBHeaderCharset = MakeGuid("F14CC990-D7AD-4663-B3EC-C91CA9555CBF");

struct IKVBHeaderCharset : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("A20D7066-8EAF-4478-9F00-9B93DE05F5B8");

    // Null lets go of the held block.
    virtual HRESULT put_Parameters(IKVBMessageParameters* parameters) = 0;
    virtual HRESULT Parse(BSTR newVal, BSTR* decoded) = 0;
    virtual HRESULT get_DefaultEncoding(LONG* codePage) = 0;
    virtual HRESULT put_DefaultEncoding(LONG codePage) = 0;
    virtual HRESULT Assemble(BSTR newVal, BSTR* encoded) = 0;
    virtual HRESULT get_DefaultTextEncoding(LONG* encoding) = 0;
    virtual HRESULT put_DefaultTextEncoding(LONG encoding) = 0;

protected:
    ~IKVBHeaderCharset() = default;
};

// IKVBHeaderFieldDecoder: Parse for a field of the held block, read where the block holds it, so a
// long value is neither copied out as a BSTR nor back into bytes before it is decoded. The class
// behind IKVBHeaderCharset answers it. No dispatch part: scripts cannot reach it.
struct IKVBHeaderFieldDecoder : IUnknown {
    static constexpr IID iid = MakeGuid("6E2B9F41-3C5D-4A87-B1E0-8D47C2A95F13");

    // *text: the value of the held block's field name (any letter case) as Parse decodes it, or the
    // value itself where Parse would leave its out string untouched; null without a held block or
    // such a field. DefaultTextEncoding changes as Parse changes it.
    virtual HRESULT DecodeField(BSTR name, BSTR* text) = 0;

protected:
    ~IKVBHeaderFieldDecoder() = default;
};

template <> struct vlm::DispatchTable<IKVBHeaderCharset> {
    using I = IKVBHeaderCharset;
    static constexpr DispatchMember members[] = {
        DispPut<&I::put_Parameters>("Parameters", 1),
        DispMethod<&I::Parse>("Parse", 2),
        DispGet<&I::get_DefaultEncoding>("DefaultEncoding", 3),
        DispPut<&I::put_DefaultEncoding>("DefaultEncoding", 3),
        DispMethod<&I::Assemble>("Assemble", 4),
        DispGet<&I::get_DefaultTextEncoding>("DefaultTextEncoding", 5),
        DispPut<&I::put_DefaultTextEncoding>("DefaultTextEncoding", 5),
    };
};
