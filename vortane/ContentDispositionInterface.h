// IKVBMessageContentDisposition: a Content-Disposition value taken apart into the disposition type
// and parameters, and put together again.
#pragma once

#include "vortane/MessageParametersInterface.h"

struct IKVBMessageContentDisposition : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("D0EBD929-C21A-4990-A31B-097F3AF637BD");

    // Replaces the type and every parameter with those read from the field's value.
    virtual HRESULT Parse(BSTR text) = 0;
    virtual HRESULT Assemble(BSTR* text) = 0;
    // The disposition type as stored ("attachment", "inline", ...).
    virtual HRESULT get_Type(BSTR* type) = 0;
    virtual HRESULT put_Type(BSTR type) = 0;
    // The parameter "filename": null when absent; put replaces or adds it.
    virtual HRESULT get_Filename(BSTR* filename) = 0;
    virtual HRESULT put_Filename(BSTR filename) = 0;
    // The object's own list, never null; shared with every caller that asked for it.
    virtual HRESULT get_Parameters(IKVBMessageParameters** parameters) = 0;
};

inline constexpr CLSID CLSID_KVBMessageContentDisposition = MakeGuid("39A47951-297D-4F48-AB6E-6EE281C19E0E");

template <> struct vlm::DispatchTable<IKVBMessageContentDisposition> {
    using I = IKVBMessageContentDisposition;
    static constexpr DispatchMember members[] = {
        DispMethod<&I::Parse>("Parse", 1),
        DispMethod<&I::Assemble>("Assemble", 2),
        DispGet<&I::get_Type>("Type", 3),
        DispPut<&I::put_Type>("Type", 3),
        DispGet<&I::get_Filename>("Filename", 4),
        DispPut<&I::put_Filename>("Filename", 4),
        DispGet<&I::get_Parameters>("Parameters", 5),
    };
};
