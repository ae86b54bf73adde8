/*
 * Keeps a condition together with a holder and lets the pair pass for a single component.
 * FinalConstruct supplies the holder, so an item has one from the start, while the condition stays
 * null until one is put or copied in. Queries for the condition's interfaces go to whichever
 * condition is held at that moment, so their answer changes with put_Condition.
 */
#include "framework/holders/ConditionItem.h"

#include "framework/layers/DatasourceSupport.h"
#include "framework/layers/KindInterfaces.h"
#include "framework/layers/UserInterface.h"
#include "framework/layers/VariableSupport.h"
#include "framework/registration/ModuleRegistrator.h"

namespace {
// The interfaces a condition item answers with its condition's.
bool AnsweredByCondition(REFIID riid) {
    return riid == IKVBComponent::iid || riid == IKVBCondition::iid || riid == IKVBIterator::iid ||
           riid == IKVBUserInterface::iid || riid == IKVBVariableSupport::iid ||
           riid == IKVBDatasourceSupport::iid;
}
} // namespace

const vlm::PropertyMapEntry* CKVBConditionItem::GetPropertyMap() {
    static constexpr vlm::PropertyMapEntry map[] = {
        vlm::PropEntryEx(u"Condition", 1, CLSID_NULL, IKVBConditionItem::iid),
        vlm::PropEntryEx(u"Holder", 2, CLSID_NULL, IKVBConditionItem::iid),
        vlm::PropMapEnd(),
    };
    return map;
}

HRESULT CKVBConditionItem::FinalConstruct() {
    return KVBCreateInstance(CLSID_KVBComponentHolder, IKVBComponentHolder::iid,
                             reinterpret_cast<void**>(holder_.ReleaseAndGetAddressOf()));
}

HRESULT CKVBConditionItem::get_Condition(IUnknown** condition) {
    if (condition && condition_)
        condition_.CopyTo(condition);
    return S_OK;
}

HRESULT CKVBConditionItem::put_Condition(IUnknown* condition) {
    condition_ = condition;
    return S_OK;
}

HRESULT CKVBConditionItem::get_Holder(IKVBComponentHolder** holder) {
    if (holder && holder_)
        holder_.CopyTo(holder);
    return S_OK;
}

HRESULT CKVBConditionItem::put_Holder(IKVBComponentHolder* holder) {
    holder_ = holder;
    return S_OK;
}

HRESULT CKVBConditionItem::Clone(IUnknown** out) {
    // Cleared before anything can fail, so the caller finds null unless the call below delivers a
    // clone.
    if (out)
        *out = nullptr;
    return KVBCloneByCopy(clsid, static_cast<IKVBConditionItem*>(this), out);
}

HRESULT CKVBConditionItem::CopyFrom(IUnknown* source) {
    if (!source)
        return E_POINTER;
    ComPtr<IKVBConditionItem> from;
    HRESULT hr = QueryInterfaceTo(source, from);
    if (FAILED(hr))
        return hr;
    condition_.Reset();
    ComPtr<IUnknown> condition;
    from->get_Condition(condition.ReleaseAndGetAddressOf());
    ComPtr<IKVBClonable> clonable;
    // The outcome of Clone does not reach the caller: a failed clone leaves the item without a
    // condition, and the copy goes on to the holder.
    if (condition && SUCCEEDED(condition.As(clonable)))
        clonable->Clone(condition_.ReleaseAndGetAddressOf());
    ComPtr<IKVBComponentHolder> holder;
    hr = from->get_Holder(holder.ReleaseAndGetAddressOf());
    ComPtr<IKVBClonable> ownHolder;
    // The item keeps its own holder and copies into it instead of taking source's pointer, so the
    // two items never come to share one component list here.
    if (holder && holder_ && SUCCEEDED(holder_.As(ownHolder)))
        ownHolder->CopyFrom(holder.Get());
    return hr;
}

HRESULT CKVBConditionItem::QueryInterfaceExtra(REFIID riid, void** ppv) {
    // The pointer handed out belongs to the condition object, so further queries on it are
    // answered by the condition and not by this item.
    if (AnsweredByCondition(riid))
        return vlm::QueryInterfaceFrom(condition_.Get(), riid, ppv);
    if (riid == IKVBComponentHolder::iid)
        return vlm::QueryInterfaceFrom(holder_.Get(), riid, ppv);
    return text_.Answer(riid, ppv);
}
