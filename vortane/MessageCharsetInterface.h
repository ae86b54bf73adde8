// IKVBMessageCharset: body bytes between the charset their part declares and the ANSI code page.
//
// Reading (ParseObject, ParsePart) converts from the declared charset when the multi-language
// service knows it and can convert it to the ANSI code page, else from DefaultEncoding when that is
// usable, else not at all. Sending (AssembleObject, AssemblePart) converts from the ANSI code page to
// DefaultEncoding when the service has a record of it (and names the record's web charset), or to
// the declared charset when DefaultEncoding is -1, and writes that name as the "charset" parameter of
// the held block's Content-Type when the block has Content-Type or MIME-Version.
//
// The out object is a new data object holding the converted window, or the given object with a
// reference added when nothing is converted (no usable charset, the same code page, a refused
// conversion). The declared charset is looked up once: after it was found (or found missing) the
// object keeps that answer also when other Parameters are set.
//
// DefaultEncoding: initially -1. CharsetCodePage and HTMLCharsetCodePage answer -1 and the service's
// failure for a name it does not know; every other member answers S_OK (Parse: E_NOTIMPL; a null data
// object or part: E_POINTER).
#pragma once

#include "vortane/MessagePartInterface.h"

inline constexpr CLSID CLSID_KVBMessageCharset = MakeGuid("DB69B88D-D436-4B22-A0D9-AA1C38CB4913");

struct IKVBMessageCharset : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("5E9FA885-1094-4603-9CBF-52D22BDF1E62");

    // Null lets go of the held block.
    virtual HRESULT put_Parameters(IKVBMessageParameters* parameters) = 0;
    virtual HRESULT Parse(BSTR newVal, BSTR* parsed) = 0;
    virtual HRESULT ParseObject(IKVBDataObject* newVal, IKVBDataObject** converted) = 0;
    // Holds the part's Headers, then converts its Body; a part without a body gives S_OK and no object.
    virtual HRESULT ParsePart(IKVBMessagePart* pPart, IKVBDataObject** converted) = 0;
    virtual HRESULT get_DefaultEncoding(LONG* codePage) = 0;
    virtual HRESULT put_DefaultEncoding(LONG codePage) = 0;
    // Holds the part's Headers and takes its DefaultEncoding, then converts its Body; a part without
    // a body gives S_OK and leaves *converted as it was.
    virtual HRESULT AssemblePart(IKVBMessagePart* pPart, IKVBDataObject** converted) = 0;
    virtual HRESULT AssembleObject(IKVBDataObject* newVal, IKVBDataObject** converted) = 0;
    // The code page whose text a charset name labels.
    virtual HRESULT get_CharsetCodePage(BSTR bstrCharset, LONG* codePage) = 0;
    // The code page of the web charset that belongs to the name's Windows code page.
    virtual HRESULT get_HTMLCharsetCodePage(BSTR bstrCharset, LONG* codePage) = 0;

protected:
    ~IKVBMessageCharset() = default;
};

template <> struct vlm::DispatchTable<IKVBMessageCharset> {
    using I = IKVBMessageCharset;
    static constexpr DispatchMember members[] = {
        DispPut<&I::put_Parameters>("Parameters", 1),
        DispMethod<&I::Parse>("Parse", 2),
        DispMethod<&I::ParseObject>("ParseObject", 3),
        DispMethod<&I::ParsePart>("ParsePart", 4),
        DispGet<&I::get_DefaultEncoding>("DefaultEncoding", 5),
        DispPut<&I::put_DefaultEncoding>("DefaultEncoding", 5),
        DispMethod<&I::AssemblePart>("AssemblePart", 6),
        DispMethod<&I::AssembleObject>("AssembleObject", 7),
        DispGet<&I::get_CharsetCodePage>("CharsetCodePage", 8),
        DispGet<&I::get_HTMLCharsetCodePage>("HTMLCharsetCodePage", 9),
    };
};
