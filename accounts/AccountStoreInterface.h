// IKVBAccountStore: the account's settings in the forms its stores hold where those differ from the
// IKVBUser properties: the password sealed (PasswordSeal.h), and in component text the lists as
// lines. Only the account's property maps reach it; no type library lists it.
#pragma once

#include "platform/com/DispatchTable.h"

struct IKVBAccountStore : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("6E0F3C52-4A8D-4B1E-9C27-5D7A1B0E8F34");
    // The stream record: VT_ARRAY | VT_UI1 with the sealed password (no bytes for an empty one).
    // Taking it seals the password, making the user's key on first need.
    virtual HRESULT get_Record(VARIANT* record) = 0;
    // Takes a sealed record, or a plain VT_BSTR one as older streams hold it; any other type is
    // E_FAIL.
    virtual HRESULT put_Record(VARIANT record) = 0;
    // The same sealed bytes as lower-case hexadecimal text; E_FAIL for text that is not.
    virtual HRESULT get_SealedText(BSTR* text) = 0;
    virtual HRESULT put_SealedText(BSTR text) = 0;
    // The message history, each id followed by a line feed. Taking lines (LF or CR LF ends one)
    // replaces the history by their ids, empty lines skipped.
    virtual HRESULT get_UidLines(BSTR* text) = 0;
    virtual HRESULT put_UidLines(BSTR text) = 0;
    // Dialup as it is. Taking lines makes each nonempty one an entry followed by a line feed, as
    // Dialup holds them, whatever ended the lines.
    virtual HRESULT get_DialupLines(BSTR* text) = 0;
    virtual HRESULT put_DialupLines(BSTR text) = 0;

protected:
    ~IKVBAccountStore() = default;
};

template <> struct vlm::DispatchTable<IKVBAccountStore> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBAccountStore::get_Record>("Record", 1),
        DispPut<&IKVBAccountStore::put_Record>("Record", 1),
        DispGet<&IKVBAccountStore::get_SealedText>("SealedText", 2),
        DispPut<&IKVBAccountStore::put_SealedText>("SealedText", 2),
        DispGet<&IKVBAccountStore::get_UidLines>("UidLines", 3),
        DispPut<&IKVBAccountStore::put_UidLines>("UidLines", 3),
        DispGet<&IKVBAccountStore::get_DialupLines>("DialupLines", 4),
        DispPut<&IKVBAccountStore::put_DialupLines>("DialupLines", 4),
    };
};
