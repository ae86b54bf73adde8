// IKVBMessageMailboxes: an address list (the value of To, Cc and the like) as entries of a display
// name and an address. Every entry is read and written through a fresh mailbox object (see
// MailboxInterface.h) carrying the list's settings.
//
// By-index members: a negative index is E_INVALIDARG; an index at or beyond the count holds nothing
// (success, no result, no change), except for Mailbox put, where -1 appends and any other index
// outside the list is E_INVALIDARG.
#pragma once

#include "platform/com/DispatchTable.h"
#include "vortane/MessageParametersInterface.h"

struct IKVBMessageMailboxes : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("8391D7D3-1CD7-41B4-9AF5-1A5893FDA98A");

    virtual HRESULT get_Count(LONG* count) = 0;
    // Empties the list and fills it from the address-list text.
    virtual HRESULT Parse(BSTR text) = 0;
    // The entries joined by "," and a folded line; an empty list gives the empty text.
    virtual HRESULT Assemble(BSTR* text) = 0;
    // The entry written as mailbox text.
    virtual HRESULT get_Mailbox(LONG index, BSTR* text) = 0;
    // Reads the text as one mailbox into the entry.
    virtual HRESULT put_Mailbox(LONG index, BSTR text) = 0;
    virtual HRESULT RemoveAll() = 0;
    virtual HRESULT Remove(LONG index) = 0;
    virtual HRESULT get_DefaultEncoding(LONG* codePage) = 0;
    virtual HRESULT put_DefaultEncoding(LONG codePage) = 0;
    virtual HRESULT get_DefaultTextEncoding(LONG* encoding) = 0;
    virtual HRESULT put_DefaultTextEncoding(LONG encoding) = 0;
    virtual HRESULT get_Allow8BitHeaders(LONG* allow) = 0;
    virtual HRESULT put_Allow8BitHeaders(LONG allow) = 0;
    virtual HRESULT put_Parameters(IKVBMessageParameters* parameters) = 0;
    virtual HRESULT get_FullName(LONG index, BSTR* name) = 0;
    virtual HRESULT put_FullName(LONG index, BSTR name) = 0;
    virtual HRESULT get_Address(LONG index, BSTR* address) = 0;
    virtual HRESULT put_Address(LONG index, BSTR address) = 0;
};

inline constexpr CLSID CLSID_KVBMessageMailboxes = MakeGuid("C2B89938-8940-404F-A47B-0BB1C4FBBAA2");

template <> struct vlm::DispatchTable<IKVBMessageMailboxes> {
    using I = IKVBMessageMailboxes;
    static constexpr DispatchMember members[] = {
        DispGet<&I::get_Count>("Count", 1),
        DispMethod<&I::Parse>("Parse", 2),
        DispMethod<&I::Assemble>("Assemble", 3),
        DispGet<&I::get_Mailbox>("Mailbox", 4),
        DispPut<&I::put_Mailbox>("Mailbox", 4),
        DispMethod<&I::RemoveAll>("RemoveAll", 5),
        DispMethod<&I::Remove>("Remove", 6),
        DispGet<&I::get_DefaultEncoding>("DefaultEncoding", 7),
        DispPut<&I::put_DefaultEncoding>("DefaultEncoding", 7),
        DispGet<&I::get_DefaultTextEncoding>("DefaultTextEncoding", 8),
        DispPut<&I::put_DefaultTextEncoding>("DefaultTextEncoding", 8),
        DispGet<&I::get_Allow8BitHeaders>("Allow8BitHeaders", 9),
        DispPut<&I::put_Allow8BitHeaders>("Allow8BitHeaders", 9),
        DispPut<&I::put_Parameters>("Parameters", 10),
        DispGet<&I::get_FullName>("FullName", 11),
        DispPut<&I::put_FullName>("FullName", 11),
        DispGet<&I::get_Address>("Address", 12),
        DispPut<&I::put_Address>("Address", 12),
    };
};
