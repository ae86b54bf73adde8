// One small component class on each kind layer, for the layer tests: each sets its descriptor's
// defaults and a default custom property, and writes a one-line fragment before registering itself.
#pragma once

#include "framework/layers/ActorImpl.h"
#include "framework/layers/CommandIds.h"
#include "framework/layers/ConditionImpl.h"
#include "framework/layers/FilterImpl.h"
#include "framework/layers/HelperImpl.h"
#include "framework/layers/IteratorImpl.h"
#include "framework/layers/ModifierImpl.h"
#include "framework/layers/ParserImpl.h"
#include "framework/layers/ProcessorImpl.h"
#include "platform/com/VariantHolder.h"

#include <string>

// The eight ids differ only in their last digit. Each class needs its own, because the tests
// create components by class id and expect GetClassID to give the same id back.
inline constexpr CLSID CLSID_LayerTestFilter = MakeGuid("7A3E0C10-2B4D-4E6F-8091-A2B3C4D5E601");
inline constexpr CLSID CLSID_LayerTestCondition = MakeGuid("7A3E0C10-2B4D-4E6F-8091-A2B3C4D5E602");
inline constexpr CLSID CLSID_LayerTestParser = MakeGuid("7A3E0C10-2B4D-4E6F-8091-A2B3C4D5E603");
inline constexpr CLSID CLSID_LayerTestIterator = MakeGuid("7A3E0C10-2B4D-4E6F-8091-A2B3C4D5E604");
inline constexpr CLSID CLSID_LayerTestModifier = MakeGuid("7A3E0C10-2B4D-4E6F-8091-A2B3C4D5E605");
inline constexpr CLSID CLSID_LayerTestProcessor = MakeGuid("7A3E0C10-2B4D-4E6F-8091-A2B3C4D5E606");
inline constexpr CLSID CLSID_LayerTestActor = MakeGuid("7A3E0C10-2B4D-4E6F-8091-A2B3C4D5E607");
inline constexpr CLSID CLSID_LayerTestHelper = MakeGuid("7A3E0C10-2B4D-4E6F-8091-A2B3C4D5E608");

inline constexpr KVBComponentRegistration kLayerTestFilterRegistration{
    "Components.KVBLayerTestFilter.1", "Components.KVBLayerTestFilter", "KVBLayerTestFilter Class",
    KVBCategoryFilters, "LayerTestFilter"};
// Shared by the seven kinds other than the filter, which passes a registration of its own to its
// layer.
inline constexpr KVBComponentRegistration kLayerTestRegistration{
    "Components.KVBLayerTest.1", "Components.KVBLayerTest", "KVBLayerTest Class", 0, {}};

// The shared construction step and fragment: "<ScriptName>.<call>;" then the item registration.
template <class T> struct LayerTestDefaults {
    // Takes the names and category from the constants of T, so a class using this base must define
    // title, internalName and category. The last two arguments, 1 and 0, come out as IsSafeable=1
    // and Safe=0 in the persisted text. The result is that of the defaults call alone; the outcome
    // of putting the custom property is not part of it.
    HRESULT SetupDescriptor(IKVBComponent* descriptor) {
        HRESULT hr = KVBSetDescriptorDefaults(descriptor, T::title, T::internalName, T::category, 1, 0);
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        // The tests look for this entry as "Default=16" at the head of the custom properties,
        // which proves that the construction step ran on the descriptor.
        properties->put_ItemByName(vlm::Bstr(u"Default").Get(), *vlm::Variant(16));
        return hr;
    }
    // Joins the descriptor's script name and the call of T: a parser named Item7 writes
    // "Item7.Parse();". The name is read at the time of the call, so it has to be put into the
    // descriptor before the script is generated. The result is that of the item registration.
    HRESULT WriteScript(IKVBScriptEngine* engine) {
        // The cast is valid only because T itself derives from LayerTestDefaults<T>; it gives
        // access to Descriptor and RegisterScriptItem, which T gets from its layer.
        T& self = static_cast<T&>(*this);
        vlm::Bstr name;
        self.Descriptor()->get_ScriptName(name.ReleaseAndGetAddressOf());
        const std::u16string code = std::u16string(name.View()) + u"." + T::call + u";";
        engine->put_Code(vlm::Bstr(code).Get());
        return self.RegisterScriptItem(engine);
    }
};

// The template arguments carry the class id, the icon resource 219 and command id 0x2000, which
// the layer tests expect back. The using declaration below names SetupDescriptor in the class
// itself, so lookup ends there and would not become ambiguous if the layer had a member of that
// name too.
class CKVBLayerTestFilter final
    : public CKVBFilterImpl<CKVBLayerTestFilter, CLSID_LayerTestFilter, 219,
                            KVBCommandId(KVBCommandGroup::Filters, 0), kLayerTestFilterRegistration>,
      public LayerTestDefaults<CKVBLayerTestFilter> {
public:
    // The layer builds the help path from this name: the tests expect
    // "vlm.chm::/html/LayerTestFilter.htm".
    static constexpr const char* helpPage = "LayerTestFilter";
    static constexpr const char* title = "Layer Test Filter";
    static constexpr const char* internalName = "LayerTestFilter";
    static constexpr LONG category = KVBCategoryFilters;
    static constexpr const char16_t* call = u"Check()";
    using LayerTestDefaults::SetupDescriptor;

    // Reports 1 whatever the message is; a caller that does not want the result may pass null.
    HRESULT Check(IDispatch*, VARIANT, LONG* result) override {
        if (result)
            *result = 1;
        return S_OK;
    }
    // The second argument is ignored, so the same fragment is written whatever its value.
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG) override { return WriteScript(engine); }
};

// Built on the Impl2 form of the condition layer, which brings the variables_ table read by
// Variable below. Its command id is 0x2500 and its icon 230.
class CKVBLayerTestCondition final
    : public CKVBConditionImpl2<CKVBLayerTestCondition, CLSID_LayerTestCondition, 230,
                                KVBCommandId(KVBCommandGroup::Conditions, 0), kLayerTestRegistration>,
      public LayerTestDefaults<CKVBLayerTestCondition> {
public:
    static constexpr const char* helpPage = "LayerTestCondition";
    static constexpr const char* title = "Layer Test Condition";
    static constexpr const char* internalName = "LayerTestCondition";
    // Two category bits at once: the processors' 4 and the conditions' 16 make the 20 that the
    // tests expect.
    static constexpr LONG category = KVBCategoryConditions | KVBCategoryProcessors;
    static constexpr const char16_t* call = u"Check()";
    using LayerTestDefaults::SetupDescriptor;

    HRESULT Check(VARIANT, LONG* result) override {
        if (result)
            *result = 1;
        return S_OK;
    }
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG) override { return WriteScript(engine); }
    // Opens the layer's table to the tests, since no interface they use reads a variable back. A
    // name that was not added gives null.
    ComPtr<IDispatch> Variable(const char* name) const { return variables_.Lookup(name); }
};

// Number 1 in the parsers' group makes command id 0x2101. The tests use this class wherever one
// component with variable support is enough.
class CKVBLayerTestParser final
    : public CKVBParserImpl<CKVBLayerTestParser, CLSID_LayerTestParser, 259,
                            KVBCommandId(KVBCommandGroup::Parsers, 1), kLayerTestRegistration>,
      public LayerTestDefaults<CKVBLayerTestParser> {
public:
    static constexpr const char* helpPage = "LayerTestParser";
    static constexpr const char* title = "Layer Test Parser";
    static constexpr const char* internalName = "LayerTestParser";
    static constexpr LONG category = KVBCategoryParsers;
    static constexpr const char16_t* call = u"Parse()";
    using LayerTestDefaults::SetupDescriptor;

    // Reads neither the text nor the object and reports 0, with null accepted for the result.
    HRESULT Parse(BSTR, IDispatch*, LONG* result) override {
        if (result)
            *result = 0;
        return S_OK;
    }
    // Can hand nulls on because Parse ignores both arguments; if Parse ever reads them, this call
    // must pass real ones.
    HRESULT Parse2(IDispatch*, IDispatch*, LONG* result) override { return Parse(nullptr, nullptr, result); }
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG) override { return WriteScript(engine); }
    ComPtr<IDispatch> Variable(const char* name) const { return variables_.Lookup(name); }
};

// Number 4 in the iterators' group makes command id 0x2704. The datasource form of the layer adds
// data source support to variable support.
class CKVBLayerTestIterator final
    : public CKVBIteratorDatasourceImpl<CKVBLayerTestIterator, CLSID_LayerTestIterator, 294,
                                        KVBCommandId(KVBCommandGroup::Iterators, 4), kLayerTestRegistration>,
      public LayerTestDefaults<CKVBLayerTestIterator> {
public:
    static constexpr const char* helpPage = "LayerTestIterator";
    static constexpr const char* title = "Layer Test Iterator";
    static constexpr const char* internalName = "LayerTestIterator";
    static constexpr LONG category = KVBCategoryIterators;
    static constexpr const char16_t* call = u"Next()";
    using LayerTestDefaults::SetupDescriptor;

    HRESULT Start(BSTR, IDispatch*, IDispatch*, LONG* result) override { return Next(result); }
    HRESULT Start2(IDispatch*, IDispatch*, IDispatch*, LONG* result) override { return Next(result); }
    // Overrides the layer's method and keeps nothing, so this kind is absent from the table of the
    // AddVariable test.
    HRESULT AddVariable(BSTR, IDispatch*, LONG* result) override { return Next(result); }
    // Start, Start2 and AddVariable all end here, so each of them reports 0 and accepts a null
    // result.
    HRESULT Next(LONG* result) override {
        if (result)
            *result = 0;
        return S_OK;
    }
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG) override { return WriteScript(engine); }
    // Reports no match for any pair of names.
    bool Find(const char*, const char*) { return false; }
};

// Number 5 in the modifiers' group makes command id 0x2805.
class CKVBLayerTestModifier final
    : public CKVBModifierImpl<CKVBLayerTestModifier, CLSID_LayerTestModifier, 292,
                              KVBCommandId(KVBCommandGroup::Modifiers, 5), kLayerTestRegistration>,
      public LayerTestDefaults<CKVBLayerTestModifier> {
public:
    static constexpr const char* helpPage = "LayerTestModifier";
    static constexpr const char* title = "Layer Test Modifier";
    static constexpr const char* internalName = "LayerTestModifier";
    static constexpr LONG category = KVBCategoryModifiers;
    static constexpr const char16_t* call = u"Update()";
    using LayerTestDefaults::SetupDescriptor;

    // Returns false and leaves the output text as the caller passed it.
    bool ModifyText(std::string_view, std::string&) { return false; }
    HRESULT Update(IDispatch*, LONG, LONG* result) override { return UpdateVariable(nullptr, result); }
    HRESULT UpdateHeader(IDispatch*, BSTR, LONG* result) override { return UpdateVariable(nullptr, result); }
    // Update and UpdateHeader pass null for the object, which works because it is not read here.
    HRESULT UpdateVariable(IDispatch*, LONG* result) override {
        if (result)
            *result = 0;
        return S_OK;
    }
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG) override { return WriteScript(engine); }
    ComPtr<IDispatch> Variable(const char* name) const { return variables_.Lookup(name); }
};

// Number 3 in the processors' group makes command id 0x2203. Like the iterator it sits on a
// datasource layer, and it also supplies its own list of output variables.
class CKVBLayerTestProcessor final
    : public CKVBProcessorDatasourceImpl<CKVBLayerTestProcessor, CLSID_LayerTestProcessor, 243,
                                         KVBCommandId(KVBCommandGroup::Processors, 3),
                                         kLayerTestRegistration>,
      public LayerTestDefaults<CKVBLayerTestProcessor> {
public:
    static constexpr const char* helpPage = "LayerTestProcessor";
    static constexpr const char* title = "Layer Test Processor";
    static constexpr const char* internalName = "LayerTestProcessor";
    static constexpr LONG category = KVBCategoryProcessors;
    static constexpr const char16_t* call = u"Execute()";
    using LayerTestDefaults::SetupDescriptor;

    HRESULT Execute(LONG* result) override {
        if (result)
            *result = 1;
        return S_OK;
    }
    // The output variables: the CustomString's text when it is not empty.
    HRESULT GetVariableCount(LONG* count) override {
        // The list is rebuilt on each call, so asking twice does not list the name twice and a
        // changed CustomString replaces the old name. This happens even when count is null.
        variableNames_.clear();
        if (!customString_.Empty())
            variableNames_.push_back(vlm::WideToAnsi(customString_.View()));
        if (count)
            *count = static_cast<LONG>(variableNames_.size());
        return S_OK;
    }
    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG) override { return WriteScript(engine); }
    ComPtr<IDispatch> Variable(const char* name) const { return variables_.Lookup(name); }
};

// Number 1 in the actors' group makes command id 0x2401. The run-time methods are left to the
// layer, whose versions succeed without touching the result.
class CKVBLayerTestActor final
    : public CKVBActorImpl<CKVBLayerTestActor, CLSID_LayerTestActor, 253,
                           KVBCommandId(KVBCommandGroup::Actors, 1), kLayerTestRegistration>,
      public LayerTestDefaults<CKVBLayerTestActor> {
public:
    static constexpr const char* helpPage = "LayerTestActor";
    static constexpr const char* title = "Layer Test Actor";
    static constexpr const char* internalName = "LayerTestActor";
    // The extra bit must survive beside the kind's own: together they are 0x2000008, which the
    // text form writes as 33554440.
    static constexpr LONG category = KVBCategoryActors | 0x2000000;
    static constexpr const char16_t* call = u"Stop()";
    using LayerTestDefaults::SetupDescriptor;

    HRESULT GenerateScript(IKVBScriptEngine* engine, LONG) override { return WriteScript(engine); }
};

// GenerateScript is not overridden here, so the layer's own answer stays in force; the tests
// expect it to be E_NOTIMPL. Command id is 0x2600.
class CKVBLayerTestHelper final
    : public CKVBHelperImpl<CKVBLayerTestHelper, CLSID_LayerTestHelper, 231,
                            KVBCommandId(KVBCommandGroup::Helpers, 0), kLayerTestRegistration>,
      public LayerTestDefaults<CKVBLayerTestHelper> {
public:
    static constexpr const char* helpPage = "LayerTestHelper";
    static constexpr const char* title = "Layer Test Helper";
    static constexpr const char* internalName = "LayerTestHelper";
    static constexpr LONG category = KVBCategoryHelpers;
    static constexpr const char16_t* call = u"";
    using LayerTestDefaults::SetupDescriptor;
};
