// IKVBSealedPassword: the account's password as its stores hold it, sealed (PasswordSeal.h). Only
// the account's property maps reach it; no type library lists it.
#pragma once

#include "platform/com/DispatchTable.h"

struct IKVBSealedPassword : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("6E0F3C52-4A8D-4B1E-9C27-5D7A1B0E8F34");
    // The stream record: VT_ARRAY | VT_UI1 with the sealed password (no bytes for an empty one).
    // Taking it seals the password, making the user's key on first need.
    virtual HRESULT get_Record(VARIANT* record) = 0;
    // Takes a sealed record, or a plain VT_BSTR one as older streams hold it; any other type is
    // E_FAIL.
    virtual HRESULT put_Record(VARIANT record) = 0;
    // The same sealed bytes as lower-case hexadecimal text, for component text.
    virtual HRESULT get_SealedText(BSTR* text) = 0;
    virtual HRESULT put_SealedText(BSTR text) = 0;

protected:
    ~IKVBSealedPassword() = default;
};

template <> struct vlm::DispatchTable<IKVBSealedPassword> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBSealedPassword::get_Record>("Record", 1),
        DispPut<&IKVBSealedPassword::put_Record>("Record", 1),
        DispGet<&IKVBSealedPassword::get_SealedText>("SealedText", 2),
        DispPut<&IKVBSealedPassword::put_SealedText>("SealedText", 2),
    };
};
