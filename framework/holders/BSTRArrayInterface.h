// IKVBBSTRArray: an ordered list of strings with the shape of the object collections (PVArray.h);
// the coclass KVBBSTRArray implements it (BSTRArray.h).
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"

inline constexpr CLSID CLSID_KVBBSTRArray = MakeGuid("90B9F4FD-1A4C-4A2F-A2FE-02B4B40DA1C7");

struct IKVBBSTRArray : IUnknown {
    static constexpr IID iid = MakeGuid("BBD360E4-F96D-4818-AD81-039A1F3542AD");
    virtual HRESULT get_Size(LONG* size) = 0;
    // New places hold null strings; strings cut off are freed. E_INVALIDARG for a negative size.
    virtual HRESULT put_Size(LONG size) = 0;
    // A new copy the caller frees (null for a null string). E_INVALIDARG outside 0 .. Size - 1.
    virtual HRESULT get_Item(LONG index, BSTR* text) = 0;
    // Appends a copy; *index (when index is not null) receives its position.
    virtual HRESULT put_Item(BSTR text, LONG* index) = 0;
    // put_Item unless a held string has the same text: then S_OK, nothing added, *index unwritten.
    virtual HRESULT put_ItemNew(BSTR text, LONG* index) = 0;
    // Replaces the string at index by a copy. E_INVALIDARG outside 0 .. Size - 1.
    virtual HRESULT put_ItemAt(LONG index, BSTR text) = 0;
    // Frees and removes the first string with the same text; S_OK whether or not there was one.
    virtual HRESULT RemoveItem(BSTR text) = 0;
    virtual HRESULT Clear() = 0;

protected:
    ~IKVBBSTRArray() = default;
};
