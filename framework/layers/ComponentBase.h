// CKVBComponentBase: what every component class shares whatever its kind, under the kind layers
// (FilterImpl.h, ConditionImpl.h, ParserImpl.h, IteratorImpl.h, ModifierImpl.h, ProcessorImpl.h,
// ActorImpl.h, HelperImpl.h).
//
// A component answers IKVBDebugSupport, IKVBUserInterface, its kind's dual interface (also for
// IDispatch: its main dispatch interface), IPersistStreamInit, IPersistStream, IKVBPersistTextStream,
// IKVBPropertyArray2, IKVBClonable and the layer's extra interfaces. A QueryInterface for
// IKVBComponent answers the descriptor's own pointer (E_NOINTERFACE without a descriptor), so two
// such pointers are equal exactly when they belong to the same component.
//
// Construction creates the descriptor through the module registrator (KVBComponent, IKVBComponent,
// local) and then runs the class's
//     HRESULT SetupDescriptor(IKVBComponent* descriptor);
// whose result is the creation's (KVBSetDescriptorDefaults, then the class's default custom
// properties). ScriptName stays empty until the component is placed in a rule. A class also gives
//     static constexpr const char* helpPage;   // "SubjectFilter": vlm.chm::/html/SubjectFilter.htm
// and implements GenerateScript and its kind's run-time methods; everything else has a default here
// or in its kind layer. Persistence goes over the kind layer's property map, whose first entry is
// Component, the descriptor, as a nested object.
//
// There is one layer per kind: ComClass creates the objects (plain or aggregated), and the kinds
// that bind script variables keep their variable table in their layer.
//
// Apartment-threaded: no locking.
#pragma once

#include "framework/layers/DebugSupport.h"
#include "framework/layers/KindInterfaces.h"
#include "framework/layers/RegexpLimitLog.h"
#include "framework/layers/UserInterface.h"
#include "framework/persistence/Clonable.h"
#include "framework/persistence/HeldValues.h"
#include "framework/persistence/PropertyMapPersistence.h"
#include "framework/registration/ClassMap.h"
#include "framework/registration/ModuleRegistrator.h"
#include "framework/search/RegexpCache.h"
#include "framework/text/UnknownStringTree.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"

#include <string_view>

// How a component class is registered: its ProgIDs and description, the category key that lists
// it under its registered name (category 0: listed nowhere) and whether its class key gets
// "Programmable".
struct KVBComponentRegistration {
    std::string_view progId;
    std::string_view versionIndependentProgId;
    std::string_view description;
    LONG category = 0;
    std::string_view listedName;
    bool programmable = true;
};

// The class map's entry of a component class T (built on CKVBComponentBase).
template <class T> constexpr KVBClassMapEntry KVBComponentClassEntry() {
    const KVBComponentRegistration& r = T::registration;
    return KVBComponentEntry<T>(T::clsid, r.progId, r.versionIndependentProgId, r.description, r.category,
                                r.listedName, r.programmable);
}

// Puts RenderTitle, InternalScriptName (both ANSI), Category, IsSafeable and Safe, in this order;
// answers the last put's result, E_POINTER without a descriptor.
HRESULT KVBSetDescriptorDefaults(IKVBComponent* descriptor, const char* renderTitle,
                                 const char* internalScriptName, LONG category, LONG isSafeable, LONG safe);

// Registers item as the script's named item under the descriptor's ScriptName: PutItemInfo with
// flags 6, item and the type information of its dispatch interface. Answers PutItemInfo's result;
// E_POINTER without an engine.
HRESULT KVBRegisterScriptItem(IKVBScriptEngine* engine, IKVBComponent* descriptor, IDispatch* item);

namespace vlm {
// The AddVariable of the kinds that bind names to script variable objects: *result (when given) 0,
// then for a name that is given the object is stored under its ANSI form, replacing an earlier
// one, and *result 1. S_OK.
HRESULT AddVariableTo(CKVBUnknownStringTree<IDispatch>& variables, BSTR name, IDispatch* variable,
                      LONG* result);
// A new BSTR "vlm.chm::/html/" + page + ".htm".
BSTR MakeHelpPath(const char* page);
} // namespace vlm

template <class T, class Kind, CLSID classId, int iconId, LONG commandId,
          const KVBComponentRegistration& registrationData, class... Extra>
class CKVBComponentBase
    : public vlm::ComClass<T, IKVBDebugSupportImpl<T>, IKVBUserInterface, vlm::DispatchImpl<Kind>,
                           IPersistStreamInitImplKVB<T>, IPersistStreamImplKVB<T>, IKVBPropertyArray2Impl<T>,
                           IKVBClonable, Extra...> {
public:
    static constexpr CLSID clsid = classId;
    static constexpr int iconResource = iconId;
    static constexpr LONG commandIdentifier = commandId;
    static constexpr const KVBComponentRegistration& registration = registrationData;

    HRESULT FinalConstruct() {
        const HRESULT hr = KVBCreateInstance(CLSID_KVBComponent, IKVBComponent::iid,
                                             reinterpret_cast<void**>(descriptor_.ReleaseAndGetAddressOf()));
        if (FAILED(hr))
            return hr;
        return static_cast<T*>(this)->SetupDescriptor(descriptor_.Get());
    }

    // A class with settings answers with its sheet from the page kit (framework/ui).
    HRESULT Configure(IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT GetIcon(HICON* icon) override {
        if (icon)
            *icon = vlm::LoadIconResource(&vlm::ThisModule(), iconId, 16, 16);
        return S_OK;
    }
    HRESULT GetCommandId(LONG* id) override { return vlm::GetHeldNumber(commandId, id); }
    HRESULT GetHelpPath(BSTR* path) override {
        if (!path)
            return E_POINTER;
        *path = vlm::MakeHelpPath(T::helpPage);
        return *path ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT get_Component(IKVBComponent** component) override {
        if (component)
            descriptor_.CopyTo(component);
        return S_OK;
    }
    HRESULT put_Component(IKVBComponent* component) override {
        descriptor_ = component;
        return S_OK;
    }

    // A new object of the class that has copied this one (KVBCloneByCopy).
    HRESULT Clone(IUnknown** out) override { return KVBCloneByCopy(classId, MainDispatch(), out); }

    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) {
        if (riid == IKVBComponent::iid)
            return vlm::QueryInterfaceFrom<IKVBComponent>(descriptor_.Get(), riid, ppv);
        return text_.Answer(riid, ppv);
    }

    IKVBComponent* Descriptor() const { return descriptor_.Get(); }
    // The kind interface: the object bound to the component's script item. No reference added.
    Kind* MainDispatch() { return this; }
    // Registers the component as its script item (KVBRegisterScriptItem) in a new rule-set run
    // (StartRegexpRun).
    HRESULT RegisterScriptItem(IKVBScriptEngine* engine) {
        StartRegexpRun(engine);
        return KVBRegisterScriptItem(engine, descriptor_.Get(), MainDispatch());
    }
    // A new rule-set run: the limit log may log again, and the expressions of the last run are dropped.
    void StartRegexpRun(IKVBScriptEngine* engine) {
        regexpLimitLog_.Start(engine);
        regexpCache_.Clear();
    }
    // Logs a match Boost gave up on, once per run (RegexpLimitLog.h).
    void ReportRegexpLimit(const vlm::RegexpError& error) {
        regexpLimitLog_.Report(this->Debugger(), descriptor_.Get(), error);
    }

protected:
    CKVBComponentBase() : text_(*this) {}

    // The kind interface of a CopyFrom source: E_POINTER for none, the query's failure.
    static HRESULT SourceOf(IUnknown* source, ComPtr<Kind>& kind) {
        return source ? QueryInterfaceTo(source, kind) : E_POINTER;
    }
    // The end of every CopyFrom: reads source's Component and lets the own descriptor copy it.
    // Answers the read.
    HRESULT CopyDescriptorFrom(Kind* source) {
        ComPtr<IKVBComponent> theirs;
        const HRESULT hr = source->get_Component(theirs.ReleaseAndGetAddressOf());
        ComPtr<IKVBClonable> own;
        if (SUCCEEDED(hr) && theirs && descriptor_ && SUCCEEDED(descriptor_.As(own)))
            own->CopyFrom(theirs.Get());
        return hr;
    }

    ComPtr<IKVBComponent> descriptor_;
    KVBRegexpLimitLog regexpLimitLog_;
    KVBRegexpCache regexpCache_;

private:
    IKVBPersistTextStreamImpl<T> text_;
};
