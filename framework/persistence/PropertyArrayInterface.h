// IKVBPropertyArray: named VARIANT items addressed by index, by name and by the name's
// KVBNameCRC32 id; the coclass KVBPropertyArray implements it (PropertyArray.h).
#pragma once

#include "platform/com/DispatchTable.h"
#include "platform/com/Variant.h"

// GetClassID reports this id and Clone creates by it. Stream forms that hold an array as an object
// value name its class by this id, so changing it would cut them off.
inline constexpr CLSID CLSID_KVBPropertyArray = MakeGuid("DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081");

struct IKVBPropertyArray : IDispatch {
    using BaseInterface = IDispatch;
    // Clients ask for the interface by this id and then call by slot, so the id and the order of
    // the methods below belong together.
    static constexpr IID iid = MakeGuid("721B7B53-1891-426E-A773-39F71B8D7663");
    // Follows the seven slots of IUnknown and IDispatch, so it is slot 7 counted from 0. Inserting
    // or reordering methods would shift the later ones for callers already built.
    virtual HRESULT get_Item(LONG index, VARIANT* value) = 0;
    virtual HRESULT put_Item(LONG index, VARIANT value) = 0;
    virtual HRESULT get_ItemByName(BSTR name, VARIANT* value) = 0;
    virtual HRESULT put_ItemByName(BSTR name, VARIANT value) = 0;
    virtual HRESULT get_ItemByID(LONG id, VARIANT* value) = 0;
    virtual HRESULT put_ItemByID(LONG id, VARIANT value) = 0;
    virtual HRESULT RemoveItem(LONG index) = 0;
    virtual HRESULT RemoveItemByName(BSTR name) = 0;
    virtual HRESULT RemoveItemByID(LONG id) = 0;
    virtual HRESULT get_Size(LONG* count) = 0;
    virtual HRESULT put_Size(LONG count) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT get_ItemName(LONG index, BSTR* name) = 0;
    virtual HRESULT put_ItemName(LONG index, BSTR name) = 0;

protected:
    // Protected and not virtual: nobody can delete through the interface, lifetime goes by
    // Release, and no destructor takes up a slot.
    ~IKVBPropertyArray() = default;
};

template <> struct vlm::DispatchTable<IKVBPropertyArray> {
    // Names and dispatch ids for late-bound callers. A get and a put share one id and are told
    // apart by the Invoke flags. Item has id 1, not 0 (DISPID_VALUE), so it is not the default
    // member.
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBPropertyArray::get_Item>("Item", 1),
        DispPut<&IKVBPropertyArray::put_Item>("Item", 1),
        DispGet<&IKVBPropertyArray::get_ItemByName>("ItemByName", 2),
        DispPut<&IKVBPropertyArray::put_ItemByName>("ItemByName", 2),
        DispGet<&IKVBPropertyArray::get_ItemByID>("ItemByID", 3),
        DispPut<&IKVBPropertyArray::put_ItemByID>("ItemByID", 3),
        DispMethod<&IKVBPropertyArray::RemoveItem>("RemoveItem", 4),
        DispMethod<&IKVBPropertyArray::RemoveItemByName>("RemoveItemByName", 5),
        DispMethod<&IKVBPropertyArray::RemoveItemByID>("RemoveItemByID", 6),
        DispGet<&IKVBPropertyArray::get_Size>("Size", 7),
        DispPut<&IKVBPropertyArray::put_Size>("Size", 7),
        DispMethod<&IKVBPropertyArray::Clear>("Clear", 8),
        DispGet<&IKVBPropertyArray::get_ItemName>("ItemName", 9),
        DispPut<&IKVBPropertyArray::put_ItemName>("ItemName", 9),
    };
};

// The by-index view of an object's persisted properties, without a type library. Components answer
// get_Item and get_Size over their property map; the property array over its items.
struct IKVBPropertyArray2 : IUnknown {
    // Not interchangeable with IKVBPropertyArray despite the like-named methods: this one derives
    // from IUnknown and has no removal methods, so get_Size is slot 9 here and slot 16 there.
    static constexpr IID iid = MakeGuid("B2AE349E-838D-4F52-92C3-DD497EA80EB6");
    virtual HRESULT get_Item(LONG index, VARIANT* value) = 0;
    virtual HRESULT put_Item(LONG index, VARIANT value) = 0;
    virtual HRESULT get_ItemByName(BSTR name, VARIANT* value) = 0;
    virtual HRESULT put_ItemByName(BSTR name, VARIANT value) = 0;
    virtual HRESULT get_ItemByID(LONG id, VARIANT* value) = 0;
    virtual HRESULT put_ItemByID(LONG id, VARIANT value) = 0;
    virtual HRESULT get_Size(LONG* count) = 0;
    virtual HRESULT get_ItemName(LONG index, BSTR* name) = 0;

protected:
    ~IKVBPropertyArray2() = default;
};
