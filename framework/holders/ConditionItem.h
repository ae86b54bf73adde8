// CKVBConditionItem (coclass KVBConditionItem): a condition and the holder of the components that
// run when it holds. It sits in a holder's list like a component: it answers for its condition
// (IKVBComponent, IKVBCondition, IKVBIterator, IKVBUserInterface, IKVBVariableSupport and
// IKVBDatasourceSupport are the condition's, E_NOINTERFACE without one) and for its holder
// (IKVBComponentHolder).
//
// A new item has no condition and a new empty holder made through the module registrator, whose
// failure fails the creation. Persisted as component text and in the property-map stream form
// (PropertyMapPersistence.h): Condition, then Holder, each as a nested object. Apartment-threaded: no
// locking.
#pragma once

#include "framework/holders/ConditionItemInterface.h"
#include "framework/persistence/Clonable.h"
#include "framework/persistence/PropertyMapPersistence.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"

class CKVBConditionItem final
    : public vlm::ComClass<CKVBConditionItem, vlm::DispatchImpl<IKVBConditionItem>, IKVBClonable,
                           IPersistStreamInitImplKVB<CKVBConditionItem>,
                           IPersistStreamImplKVB<CKVBConditionItem>,
                           IKVBPropertyArray2Impl<CKVBConditionItem>> {
public:
    static constexpr CLSID clsid = CLSID_KVBConditionItem;
    static const vlm::PropertyMapEntry* GetPropertyMap();

    CKVBConditionItem() : text_(*this) {}
    HRESULT FinalConstruct();

    HRESULT get_Condition(IUnknown** condition) override;
    HRESULT put_Condition(IUnknown* condition) override;
    HRESULT get_Holder(IKVBComponentHolder** holder) override;
    HRESULT put_Holder(IKVBComponentHolder* holder) override;

    // A new item made through the module registrator that has copied this one: the creation's
    // failure, else CopyFrom's answer.
    HRESULT Clone(IUnknown** out) override;
    // Drops the own condition and keeps a clone of source's (none when source has none or it cannot
    // be cloned), then lets the own holder copy source's holder (its title and category, not its
    // list). Answers the read of source's Holder; E_POINTER for no source, the query's failure for
    // one without IKVBConditionItem.
    HRESULT CopyFrom(IUnknown* source) override;

    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv);

private:
    ComPtr<IUnknown> condition_;
    ComPtr<IKVBComponentHolder> holder_;
    IKVBPersistTextStreamImpl<CKVBConditionItem> text_;
};
