// IKVBComponentHolder: the ordered components of one category of a rule, or of one branch of a
// condition item; the coclass KVBComponentHolder implements it (ComponentHolder.h).
#pragma once

#include "framework/holders/UnknownArray.h"
#include "framework/interfaces/RuleInterface.h"
#include "platform/com/DispatchTable.h"

inline constexpr CLSID CLSID_KVBComponentHolder = MakeGuid("1DDB19DA-D28B-4269-A143-FC86BDE49E98");

struct IKVBComponentHolder : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("BEB7468D-380E-42FB-BC0B-95EC099A3FB0");
    virtual HRESULT get_RenderTitle(BSTR* title) = 0;
    virtual HRESULT put_RenderTitle(BSTR title) = 0;
    virtual HRESULT get_Category(LONG* category) = 0;
    virtual HRESULT put_Category(LONG category) = 0;
    virtual HRESULT get_Components(IKVBUnknownArray** components) = 0;
    virtual HRESULT put_Components(IKVBUnknownArray* components) = 0;
    // Inserts component behind after, or appends it.
    virtual HRESULT AddComponent(IUnknown* component, IUnknown* after) = 0;
    virtual HRESULT RemoveComponent(IUnknown* component) = 0;
    // The rule checks script ids; a holder answers S_OK and writes nothing.
    virtual HRESULT CheckNameID(LONG id, LONG* inUse) = 0;
    virtual HRESULT RemoveAll() = 0;
    // Reports each component's script key to rule, nested holders included.
    virtual HRESULT RebuildNameKeys(IKVBRule* rule) = 0;

protected:
    ~IKVBComponentHolder() = default;
};

template <> struct vlm::DispatchTable<IKVBComponentHolder> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBComponentHolder::get_RenderTitle>("RenderTitle", 1),
        DispPut<&IKVBComponentHolder::put_RenderTitle>("RenderTitle", 1),
        DispGet<&IKVBComponentHolder::get_Category>("Category", 2),
        DispPut<&IKVBComponentHolder::put_Category>("Category", 2),
        DispGet<&IKVBComponentHolder::get_Components>("Components", 3),
        DispPut<&IKVBComponentHolder::put_Components>("Components", 3),
        DispMethod<&IKVBComponentHolder::AddComponent>("AddComponent", 4),
        DispMethod<&IKVBComponentHolder::RemoveComponent>("RemoveComponent", 5),
        DispMethod<&IKVBComponentHolder::CheckNameID>("CheckNameID", 6),
        DispMethod<&IKVBComponentHolder::RemoveAll>("RemoveAll", 7),
        DispMethod<&IKVBComponentHolder::RebuildNameKeys>("RebuildNameKeys", 8),
    };
};
