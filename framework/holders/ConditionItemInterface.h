// IKVBConditionItem: a branch of a rule, a condition paired with the holder of the components that
// run when it holds; the coclass KVBConditionItem implements it (ConditionItem.h).
#pragma once

#include "framework/holders/ComponentHolderInterface.h"

inline constexpr CLSID CLSID_KVBConditionItem = MakeGuid("831157D9-74C0-40ED-A869-66F2E6C1034A");

struct IKVBConditionItem : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("74A0D171-77AD-4A4C-B2F3-B91A7D67AFD5");
    // Gets add a reference and write nothing when there is no member or no out pointer; puts
    // replace the held reference.
    virtual HRESULT get_Condition(IUnknown** condition) = 0;
    virtual HRESULT put_Condition(IUnknown* condition) = 0;
    virtual HRESULT get_Holder(IKVBComponentHolder** holder) = 0;
    virtual HRESULT put_Holder(IKVBComponentHolder* holder) = 0;

protected:
    ~IKVBConditionItem() = default;
};

template <> struct vlm::DispatchTable<IKVBConditionItem> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBConditionItem::get_Condition>("Condition", 1),
        DispPut<&IKVBConditionItem::put_Condition>("Condition", 1),
        DispGet<&IKVBConditionItem::get_Holder>("Holder", 2),
        DispPut<&IKVBConditionItem::put_Holder>("Holder", 2),
    };
};
