// IKVBMessageMailbox: one mailbox of an address field, a display name and an address, read from and
// written as header text. Display names may carry encoded words, decoded and encoded through a header
// charset object given the mailbox's settings.
#pragma once

#include "platform/com/DispatchTable.h"
#include "vortane/MessageParametersInterface.h"

struct IKVBMessageMailbox : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("85FAA7AD-A4E2-4AA7-A19C-BC11D1DD5899");

    // Replaces FullName and Address with those read from the text.
    virtual HRESULT Parse(BSTR text) = 0;
    virtual HRESULT Assemble(BSTR* text) = 0;
    virtual HRESULT get_Address(BSTR* address) = 0;
    virtual HRESULT put_Address(BSTR address) = 0;
    virtual HRESULT get_FullName(BSTR* name) = 0;
    virtual HRESULT put_FullName(BSTR name) = 0;
    // The code page handed to the header charset object (0 at creation).
    virtual HRESULT get_DefaultEncoding(LONG* codePage) = 0;
    virtual HRESULT put_DefaultEncoding(LONG codePage) = 0;
    // The encoded-word form handed to the header charset object (0 at creation).
    virtual HRESULT get_DefaultTextEncoding(LONG* encoding) = 0;
    virtual HRESULT put_DefaultTextEncoding(LONG encoding) = 0;
    // The entity's header list, whose Content-Type charset the header charset object reads; null lets
    // go of the held one.
    virtual HRESULT put_Parameters(IKVBMessageParameters* parameters) = 0;
    // When not 0 (1 at creation), DefaultTextEncoding is not handed over on assembly.
    virtual HRESULT get_Allow8BitHeaders(LONG* allow) = 0;
    virtual HRESULT put_Allow8BitHeaders(LONG allow) = 0;
};

inline constexpr CLSID CLSID_KVBMessageMailbox = MakeGuid("D11A98A4-5B07-4BD3-9790-589CF578910A");

template <> struct vlm::DispatchTable<IKVBMessageMailbox> {
    using I = IKVBMessageMailbox;
    static constexpr DispatchMember members[] = {
        DispMethod<&I::Parse>("Parse", 1),
        DispMethod<&I::Assemble>("Assemble", 2),
        DispGet<&I::get_Address>("Address", 3),
        DispPut<&I::put_Address>("Address", 3),
        DispGet<&I::get_FullName>("FullName", 4),
        DispPut<&I::put_FullName>("FullName", 4),
        DispGet<&I::get_DefaultEncoding>("DefaultEncoding", 5),
        DispPut<&I::put_DefaultEncoding>("DefaultEncoding", 5),
        DispGet<&I::get_DefaultTextEncoding>("DefaultTextEncoding", 6),
        DispPut<&I::put_DefaultTextEncoding>("DefaultTextEncoding", 6),
        DispPut<&I::put_Parameters>("Parameters", 7),
        DispGet<&I::get_Allow8BitHeaders>("Allow8BitHeaders", 8),
        DispPut<&I::put_Allow8BitHeaders>("Allow8BitHeaders", 8),
    };
};
