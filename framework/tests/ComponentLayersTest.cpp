/*
 * Creates components of the eight kinds and checks what their layers must provide: interfaces and
 * identity, the descriptor, cloning, both persisted forms, script fragments, debug lines,
 * variables and data sources. Tests that hold for all kinds walk the table kKinds, whose rows give
 * the expected answers. The fixture registers the test classes before a test body runs; its
 * helpers then create objects by class id, fill them and read their state back as texts to
 * compare. Two recording classes take the place of the script engine and the debugger, so a test
 * sees exactly what a component wrote to them.
 */
#include "framework/tests/ComponentLayerClasses.h"
#include "framework/tests/ComponentTestSupport.h"
#include "framework/tests/TestDebuggerBase.h"
#include "platform/com/ExpandoObject.h"
#include "platform/testing/DispatchCall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>

namespace component_layers_test {

using vlm::test::Items;
using vlm::test::Shown;
using vlm::test::State;
using vlm::test::Text;
using vlm::test::Wide;

// Records what components write into a script engine.
class CKVBLayerTestEngine final
    : public vlm::ComClass<CKVBLayerTestEngine, vlm::DispatchImpl<IKVBScriptEngine>> {
public:
    // Keeps the object and the type information as plain pointers and takes no reference. They may
    // be used only while something else holds them, so a test has to keep the component alive
    // until it has looked at the items.
    HRESULT PutItemInfo(BSTR name, ULONG flags, IUnknown* object, ITypeInfo* info) override {
        items.push_back({Wide(name), flags, object, info});
        return S_OK;
    }
    // Appends, so fragments from several calls end up one after another in the order they were
    // written.
    HRESULT put_Code(BSTR text) override {
        code += Wide(text);
        return S_OK;
    }
    // The engine methods from here on refuse. A component that came to depend on one and passed
    // its result on would fail the S_OK check on GenerateScript.
    HRESULT Execute() override { return E_NOTIMPL; }
    HRESULT get_Code(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Variable(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Variable(BSTR) override { return E_NOTIMPL; }
    HRESULT StartRule(BSTR) override { return E_NOTIMPL; }
    HRESULT EndRule() override { return E_NOTIMPL; }
    HRESULT get_Rule(BSTR*) override { return E_NOTIMPL; }
    HRESULT Prepare(const CLSID*, LONG) override { return E_NOTIMPL; }
    HRESULT ParseText() override { return E_NOTIMPL; }
    HRESULT InitNew() override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT put_Variable2(BSTR, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }

    // One call of PutItemInfo with its arguments as received.
    struct Item {
        std::u16string name;
        ULONG flags;
        IUnknown* object;
        ITypeInfo* info;
    };
    std::vector<Item> items;
    std::u16string code;
};

// Records the lines components write; the rest of the debugger is not for components.
class CKVBLayerTestDebugger final : public TestDebuggerBase<CKVBLayerTestDebugger> {
public:
    // Keeps text and type at the same index of two lists. Of the offset only its presence is
    // counted, since the comparison adds 1 for a pointer and 0 for null.
    HRESULT WriteLog(BSTR text, LONG type, VARIANT* offset) override {
        lines.push_back(Wide(text));
        types.push_back(type);
        offsets += offset != nullptr;
        return S_OK;
    }

    std::vector<std::u16string> lines;
    std::vector<LONG> types;
    int offsets = 0;
};

namespace {

// What one kind is expected to answer. The values are written out as plain numbers and texts
// instead of being taken from the component classes, so a change in a layer or a constant shows up
// as a difference.
struct KindCase {
    const char* name;
    CLSID clsid;
    // The kind's own interface. It is also the one that a request for IDispatch must lead to, and
    // the object that is registered with the script engine.
    IID kind;
    LONG commandId;
    const char16_t* helpPath;
    // Resource id of the 16 by 16 icon.
    int icon;
    const char16_t* title;
    const char16_t* internalName;
    LONG category;
    // Number of persisted properties, counting Component at index 0. The parser's 5 are Component,
    // Name, Source, SourceName and StringEnd; an actor's or helper's 1 means it has nothing of its
    // own to persist.
    LONG mapSize;
    std::vector<IID> extras; // interfaces beyond those every component answers
};

// A new kind needs a row here and a ScopedClass in the fixture, or creating it by class id fails.
// The extras work in both directions: a variable or data source interface not listed in a row must
// be refused by that kind.
const KindCase kKinds[] = {
    {"filter",
     CLSID_LayerTestFilter,
     IKVBFilter::iid,
     0x2000,
     u"vlm.chm::/html/LayerTestFilter.htm",
     219,
     u"Layer Test Filter",
     u"LayerTestFilter",
     1,
     2,
     {}},
    {"condition",
     CLSID_LayerTestCondition,
     IKVBCondition::iid,
     0x2500,
     u"vlm.chm::/html/LayerTestCondition.htm",
     230,
     u"Layer Test Condition",
     u"LayerTestCondition",
     20,
     3,
     {}},
    {"parser",
     CLSID_LayerTestParser,
     IKVBParser::iid,
     0x2101,
     u"vlm.chm::/html/LayerTestParser.htm",
     259,
     u"Layer Test Parser",
     u"LayerTestParser",
     2,
     5,
     {IKVBVariableSupport::iid}},
    {"iterator",
     CLSID_LayerTestIterator,
     IKVBIterator::iid,
     0x2704,
     u"vlm.chm::/html/LayerTestIterator.htm",
     294,
     u"Layer Test Iterator",
     u"LayerTestIterator",
     256,
     6,
     {IKVBVariableSupport::iid, IKVBDatasourceSupport::iid}},
    {"modifier",
     CLSID_LayerTestModifier,
     IKVBModifier::iid,
     0x2805,
     u"vlm.chm::/html/LayerTestModifier.htm",
     292,
     u"Layer Test Modifier",
     u"LayerTestModifier",
     512,
     5,
     {}},
    {"processor",
     CLSID_LayerTestProcessor,
     IKVBProcessor::iid,
     0x2203,
     u"vlm.chm::/html/LayerTestProcessor.htm",
     243,
     u"Layer Test Processor",
     u"LayerTestProcessor",
     4,
     2,
     {IKVBVariableSupport::iid, IKVBDatasourceSupport::iid}},
    {"actor",
     CLSID_LayerTestActor,
     IKVBActor::iid,
     0x2401,
     u"vlm.chm::/html/LayerTestActor.htm",
     253,
     u"Layer Test Actor",
     u"LayerTestActor",
     0x2000008,
     1,
     {}},
    {"helper",
     CLSID_LayerTestHelper,
     IKVBHelper::iid,
     0x2600,
     u"vlm.chm::/html/LayerTestHelper.htm",
     231,
     u"Layer Test Helper",
     u"LayerTestHelper",
     32,
     1,
     {}},
};

// Members are constructed in the order of declaration and destroyed in reverse, so the shared
// component classes and the message box recorder exist before the eight test classes are
// registered and outlast them.
class ComponentLayers : public testing::Test {
protected:
    vlm::test::ComponentClasses classes;
    // Lets the persistence test assert that saving and loading brought up no message box.
    vlm::testing::MessageBoxRecorder boxes;
    ScopedClass filter = ScopedClass::Of<CKVBLayerTestFilter>(CLSID_LayerTestFilter);
    ScopedClass condition = ScopedClass::Of<CKVBLayerTestCondition>(CLSID_LayerTestCondition);
    ScopedClass parser = ScopedClass::Of<CKVBLayerTestParser>(CLSID_LayerTestParser);
    ScopedClass iterator = ScopedClass::Of<CKVBLayerTestIterator>(CLSID_LayerTestIterator);
    ScopedClass modifier = ScopedClass::Of<CKVBLayerTestModifier>(CLSID_LayerTestModifier);
    ScopedClass processor = ScopedClass::Of<CKVBLayerTestProcessor>(CLSID_LayerTestProcessor);
    ScopedClass actor = ScopedClass::Of<CKVBLayerTestActor>(CLSID_LayerTestActor);
    ScopedClass helper = ScopedClass::Of<CKVBLayerTestHelper>(CLSID_LayerTestHelper);

    // Uses EXPECT because a gtest ASSERT needs a function returning void. On failure the test goes
    // on with a null pointer, so a caller that cannot bear null must check for it.
    template <class I = IUnknown> static ComPtr<I> New(REFCLSID clsid) {
        ComPtr<I> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(),
                                   reinterpret_cast<void**>(object.ReleaseAndGetAddressOf())),
                  S_OK);
        return object;
    }
    // Like New, records a failed query and returns null instead of ending the test.
    template <class I> static ComPtr<I> As(IUnknown* object) {
        ComPtr<I> typed;
        EXPECT_EQ(QueryInterfaceTo(object, typed), S_OK);
        return typed;
    }
    static ComPtr<IKVBComponent> DescriptorOf(IUnknown* object) { return As<IKVBComponent>(object); }

    // The component's own persisted properties (the map's entries after Component), as texts.
    static std::vector<std::u16string> KindState(IUnknown* object) {
        ComPtr<IKVBPropertyArray2> array = As<IKVBPropertyArray2>(object);
        LONG size = 0;
        array->get_Size(&size);
        std::vector<std::u16string> state;
        // Starts at 1 because index 0 is Component, whose pointer differs between any two
        // components and is compared through the descriptor's state instead. For an actor or a
        // helper the list is empty.
        for (LONG i = 1; i < size; ++i) {
            vlm::Variant value;
            EXPECT_EQ(array->get_Item(i, value.Get()), S_OK);
            state.push_back(Shown(*value));
        }
        return state;
    }
    // Puts a value into each of the component's own persisted properties through its kind
    // interface, a number or a text as the property holds, different for every seed.
    static void FillKindProperties(IUnknown* object, const KindCase& kind, int seed) {
        ComPtr<IKVBPropertyArray2> array = As<IKVBPropertyArray2>(object);
        ComPtr<IDispatch> dispatch;
        // The pointer to the kind interface is stored as IDispatch without a conversion, which is
        // right only while each kind interface derives from IDispatch.
        ASSERT_EQ(
            object->QueryInterface(kind.kind, reinterpret_cast<void**>(dispatch.ReleaseAndGetAddressOf())),
            S_OK);
        for (LONG i = 1; i < kind.mapSize; ++i) {
            // The present value decides the type of the new one, so the table need not say which
            // properties are numbers.
            vlm::Variant current;
            array->get_Item(i, current.Get());
            // Seed 1 at index 3 gives "v13". Seed and index are each turned into a single
            // character, so both must stay below 10; the highest index in the table is 5.
            const std::u16string text = u"v" + std::u16string(1, static_cast<char16_t>(u'0' + seed)) +
                                        std::u16string(1, static_cast<char16_t>(u'0' + i));
            vlm::Variant value = current.Type() == VT_I4 ? vlm::Variant(seed * 10 + i) : vlm::Variant(text);
            // Dispatch ids run one ahead of the map's indexes: index 1 is put through id 2. An
            // ASSERT here leaves only this helper, and the calling test carries on.
            ASSERT_EQ(vlm::testing::DispatchInvoke(dispatch.Get(), i + 1, DISPATCH_PROPERTYPUT, {value}).hr,
                      S_OK)
                << kind.name << " property " << i;
        }
    }
    // A component of the kind with its own properties, descriptor values and a custom property set.
    static ComPtr<IUnknown> Filled(const KindCase& kind) {
        // Uses seed 1, so a filled parser holds Name 'v11', Source 12, SourceName 'v13' and
        // StringEnd 'v14'. Tests that need differing values in a target fill it with seed 2.
        ComPtr<IUnknown> object = New(kind.clsid);
        FillKindProperties(object.Get(), kind, 1);
        ComPtr<IKVBComponent> d = DescriptorOf(object.Get());
        d->put_ScriptName(vlm::Bstr(u"Item1").Get());
        d->put_Flags(0x40);
        // The line break inside the text makes both persisted forms prove that they can carry one.
        d->put_String(vlm::Bstr(u"search\r\ntext").Get());
        vlm::test::PutProperty(d.Get(), u"Extra", vlm::Variant(u"x"));
        return object;
    }
};

// Goes through everything a fresh component says about itself, kind by kind, before anything has
// been configured.
TEST_F(ComponentLayers, EveryKindAnswersTheSharedInterfacesAndItsDescriptorIsItsIdentity) {
    for (const KindCase& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ComPtr<IUnknown> object = New(kind.clsid);
        ASSERT_TRUE(object);
        // IKVBComponent is left out on purpose: the component answers it with its descriptor's
        // pointer, and from there IUnknown leads to the descriptor and not back to the component,
        // which the loop below would reject.
        std::vector<IID> shared = {
            IKVBDebugSupport::iid,   IKVBUserInterface::iid, kind.kind,
            IPersistStreamInit::iid, IPersistStream::iid,    IKVBPersistTextStream::iid,
            IKVBPropertyArray2::iid, IKVBClonable::iid};
        shared.insert(shared.end(), kind.extras.begin(), kind.extras.end());
        for (const IID& iid : shared) {
            ComPtr<IUnknown> part;
            ASSERT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(part.ReleaseAndGetAddressOf())),
                      S_OK);
            // COM requires that asking any interface of an object for IUnknown gives one and the
            // same pointer; this is what makes the parts one object to a caller.
            ComPtr<IUnknown> back;
            ASSERT_EQ(part.As(back), S_OK);
            EXPECT_EQ(back, object);
        }
        // Both optional interfaces are asked of each kind, so one that appears where it is not
        // listed fails as well as one that is missing. A condition or a modifier keeps variables
        // and still answers neither.
        for (const IID& iid : {IKVBVariableSupport::iid, IKVBDatasourceSupport::iid}) {
            const bool listed = std::find(kind.extras.begin(), kind.extras.end(), iid) != kind.extras.end();
            ComPtr<IUnknown> part;
            EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(part.ReleaseAndGetAddressOf())),
                      listed ? S_OK : E_NOINTERFACE);
        }
        ComPtr<IUnknown> kindInterface;
        ComPtr<IDispatch> dispatch;
        object->QueryInterface(kind.kind, reinterpret_cast<void**>(kindInterface.ReleaseAndGetAddressOf()));
        ASSERT_EQ(object.As(dispatch), S_OK);
        // Compares the raw addresses, because callers that know only IDispatch must reach the
        // dispatch ids of the kind interface and not those of another interface on the same
        // object.
        EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(kindInterface.Get()))
            << "IDispatch is the kind interface";

        // Two requests for IKVBComponent give the descriptor's own pointer: what Component holds and
        // what the descriptor answers itself.
        ComPtr<IKVBComponent> first = DescriptorOf(object.Get());
        ComPtr<IKVBComponent> second = DescriptorOf(kindInterface.Get());
        ASSERT_TRUE(first);
        EXPECT_EQ(first, second);
        ComPtr<IKVBComponent> own;
        ASSERT_EQ(
            first->QueryInterface(IKVBComponent::iid, reinterpret_cast<void**>(own.ReleaseAndGetAddressOf())),
            S_OK);
        EXPECT_EQ(own, first);
        vlm::Variant component;
        // Index 0 of the property map is Component, so the persisted property and the queried
        // interface must be the same pointer.
        ASSERT_EQ(As<IKVBPropertyArray2>(object.Get())->get_Item(0, component.Get()), S_OK);
        EXPECT_EQ(static_cast<void*>(component->pdispVal), static_cast<void*>(first.Get()));
        // The descriptor has an identity separate from the component's, although the component
        // hands it out through QueryInterface.
        ComPtr<IUnknown> descriptorIdentity;
        ASSERT_EQ(first.As(descriptorIdentity), S_OK);
        EXPECT_NE(descriptorIdentity, object) << "the descriptor is an object of its own";
        // A second component of the same class gets another descriptor, so changing one does not
        // change the other.
        EXPECT_NE(first, DescriptorOf(New(kind.clsid).Get()));

        // The class's construction step set the descriptor up; the script name waits for a rule.
        EXPECT_EQ(Text(first.Get(), &IKVBComponent::get_RenderTitle), kind.title);
        EXPECT_EQ(Text(first.Get(), &IKVBComponent::get_InternalScriptName), kind.internalName);
        EXPECT_EQ(Text(first.Get(), &IKVBComponent::get_ScriptName), u"");
        EXPECT_EQ(vlm::test::Number(first.Get(), &IKVBComponent::get_Category), kind.category);
        EXPECT_EQ(vlm::test::Number(first.Get(), &IKVBComponent::get_IsSafeable), 1);
        // Shows that the class's own SetupDescriptor ran during creation, as nothing else has
        // touched the descriptor yet.
        EXPECT_EQ(Items(first.Get()), (std::vector<std::u16string>{u"Default=16"}));

        ComPtr<IKVBUserInterface> ui = As<IKVBUserInterface>(object.Get());
        LONG id = 0;
        EXPECT_EQ(ui->GetCommandId(&id), S_OK);
        EXPECT_EQ(id, kind.commandId);
        vlm::Bstr help;
        EXPECT_EQ(ui->GetHelpPath(help.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(Wide(help.Get()), kind.helpPath);
        HICON icon = nullptr;
        EXPECT_EQ(ui->GetIcon(&icon), S_OK);
        vlm::IconResource resource{};
        // Finds the resource behind the handle, so the icon can be checked by id and size without
        // comparing pixels.
        ASSERT_TRUE(vlm::IconResourceOf(icon, &resource));
        EXPECT_EQ(resource.id, kind.icon);
        EXPECT_EQ(resource.width, 16);
        EXPECT_EQ(resource.height, 16);
        // The icon belongs to the caller, who has to destroy it; a true result also shows that the
        // handle was still valid.
        EXPECT_TRUE(DestroyIcon(icon));
        // A null out pointer is accepted here, unlike in get_Tag, which answers E_POINTER.
        EXPECT_EQ(ui->GetIcon(nullptr), S_OK);
        EXPECT_EQ(ui->Close(), E_NOTIMPL);
        LONG flags = 1;
        EXPECT_EQ(ui->Configure(nullptr, &flags), E_NOTIMPL);

        LONG size = 0;
        EXPECT_EQ(As<IKVBPropertyArray2>(object.Get())->get_Size(&size), S_OK);
        EXPECT_EQ(size, kind.mapSize);
        CLSID clsid{};
        EXPECT_EQ(As<IPersistStream>(object.Get())->GetClassID(&clsid), S_OK);
        EXPECT_EQ(clsid, kind.clsid);
        // S_FALSE means unchanged: the names and the custom property put in during construction
        // must not make a new component look modified.
        EXPECT_EQ(As<IPersistStreamInit>(object.Get())->IsDirty(), S_FALSE);
    }
}

// A component cannot exist without the descriptor it creates for itself, so a failure there has to
// fail the whole creation.
TEST_F(ComponentLayers, WithoutADescriptorNothingIsCreatedAndNoIdentityAnswered) {
    // From here on the creation of a descriptor fails with the refusal code below. Each kind must
    // return that very code rather than one of its own, and must leave the out pointer null.
    classes.registrator->refuse = CLSID_KVBComponent;
    classes.registrator->refusal = CLASS_E_CLASSNOTAVAILABLE;
    for (const KindCase& kind : kKinds) {
        ComPtr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(kind.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(object.ReleaseAndGetAddressOf())),
                  CLASS_E_CLASSNOTAVAILABLE)
            << kind.name;
        EXPECT_FALSE(object);
    }
    // Lets descriptors be created again, which the rest of the test needs for its filter.
    classes.registrator->refuse = CLSID_NULL;

    // A component whose descriptor was taken away answers no identity.
    ComPtr<IKVBFilter> filter = New<IKVBFilter>(CLSID_LayerTestFilter);
    ASSERT_EQ(filter->put_Component(nullptr), S_OK);
    ComPtr<IKVBComponent> none;
    // The request for IKVBComponent is answered from the current descriptor; with none attached
    // the result is E_NOINTERFACE, not success with a null pointer.
    EXPECT_EQ(
        filter->QueryInterface(IKVBComponent::iid, reinterpret_cast<void**>(none.ReleaseAndGetAddressOf())),
        E_NOINTERFACE);
    EXPECT_FALSE(none);
}

// Covers both ways to copy: Clone, which makes the new object itself, and CopyFrom, which fills an
// existing one.
TEST_F(ComponentLayers, EveryKindClonesItsPropertiesAndACopyOfItsDescriptor) {
    for (const KindCase& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ComPtr<IUnknown> source = Filled(kind);
        ComPtr<IUnknown> clone;
        ASSERT_EQ(As<IKVBClonable>(source.Get())->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_TRUE(clone);
        EXPECT_NE(clone, source);
        CLSID clsid{};
        As<IPersistStream>(clone.Get())->GetClassID(&clsid);
        EXPECT_EQ(clsid, kind.clsid);
        EXPECT_EQ(KindState(clone.Get()), KindState(source.Get()));
        ComPtr<IKVBComponent> theirs = DescriptorOf(source.Get());
        ComPtr<IKVBComponent> ours = DescriptorOf(clone.Get());
        // The descriptor has to be copied and not shared: another pointer, but the same state.
        EXPECT_NE(ours, theirs);
        EXPECT_EQ(State(ours.Get()), State(theirs.Get()));

        // The copies are apart: the clone's custom properties change alone.
        vlm::test::PutProperty(ours.Get(), u"Extra", vlm::Variant(u"changed"));
        EXPECT_EQ(Items(theirs.Get()), (std::vector<std::u16string>{u"Default=16", u"Extra='x'"}));

        // CopyFrom into an existing object of the kind replaces its own values.
        ComPtr<IUnknown> target = New(kind.clsid);
        // Seed 2 gives the target other values than the source, such as "v21" against "v11". If
        // they started equal, a CopyFrom that left them alone would pass unnoticed.
        FillKindProperties(target.Get(), kind, 2);
        ASSERT_EQ(As<IKVBClonable>(target.Get())->CopyFrom(source.Get()), S_OK);
        EXPECT_EQ(KindState(target.Get()), KindState(source.Get()));
        // The target had only its construction defaults in the descriptor, so the script name,
        // flags, string and the Extra property must all have come over from the source.
        EXPECT_EQ(State(DescriptorOf(target.Get()).Get()), State(theirs.Get()));
    }
}

TEST_F(ComponentLayers, CopyFromRefusesWhatIsNotOfTheKind) {
    for (const KindCase& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ComPtr<IUnknown> target = Filled(kind);
        // Taken before the refused calls to show that they leave the descriptor as it was. The
        // component's own properties are not compared here.
        const std::vector<std::u16string> before = State(DescriptorOf(target.Get()).Get());
        // The wrong kind is a helper, except for the helper itself, which is offered a filter.
        const CLSID& other =
            kind.clsid == CLSID_LayerTestHelper ? CLSID_LayerTestFilter : CLSID_LayerTestHelper;
        ComPtr<IKVBClonable> clonable = As<IKVBClonable>(target.Get());
        // The source is recognised by its interfaces: an object that does not answer the one
        // needed gives E_NOINTERFACE, while no object at all gives E_POINTER.
        EXPECT_EQ(clonable->CopyFrom(New(other).Get()), E_NOINTERFACE);
        EXPECT_EQ(clonable->CopyFrom(nullptr), E_POINTER);
        EXPECT_EQ(State(DescriptorOf(target.Get()).Get()), before);
    }
}

TEST_F(ComponentLayers, EveryKindPersistsInBothFormsWithItsDescriptorNested) {
    // The expected first bytes of a saved component: the descriptor comes ahead of the component's
    // own properties, with its class id in front of its data. The explicit length 2 is needed to
    // keep the zero byte, at which a plain C string would end.
    const std::string descriptorHead = vlm::test::Le32(0x0710) + std::string("\x09\x00", 2) +
                                       vlm::test::ClassBytes(CLSID_KVBComponent) + vlm::test::Le32(0x0710);
    for (const KindCase& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ComPtr<IUnknown> source = Filled(kind);
        const std::vector<std::u16string> descriptor = State(DescriptorOf(source.Get()).Get());

        ComPtr<IStream> stream = StreamOf("");
        ASSERT_EQ(As<IPersistStream>(source.Get())->Save(stream.Get(), TRUE), S_OK);
        const std::string bytes = vlm::test::BytesOf(stream.Get());
        EXPECT_EQ(bytes.substr(0, descriptorHead.size()), descriptorHead);
        ComPtr<IUnknown> loaded = New(kind.clsid);
        // Holding the original descriptor keeps it alive through Load, so its address cannot be
        // reused and the inequality below really shows a different object.
        ComPtr<IKVBComponent> before = DescriptorOf(loaded.Get());
        ComPtr<IStream> input = StreamOf(bytes);
        ASSERT_EQ(As<IPersistStreamInit>(loaded.Get())->Load(input.Get()), S_OK);
        // Load must take exactly the bytes that Save wrote. Reading less or more would misplace
        // whatever follows the component in a longer stream.
        EXPECT_EQ(RestOf(input.Get()), "");
        EXPECT_EQ(KindState(loaded.Get()), KindState(source.Get()));
        EXPECT_EQ(State(DescriptorOf(loaded.Get()).Get()), descriptor);
        EXPECT_NE(DescriptorOf(loaded.Get()), before)
            << "the loaded descriptor replaces the one made at creation";

        ComPtr<IStream> text = StreamOf("");
        ASSERT_EQ(As<IKVBPersistTextStream>(source.Get())->Save(text.Get(), 0), S_OK);
        const std::string saved = TextOf(text.Get());
        // A search backwards from position 0 can match only at the very start, so this tests the
        // beginning of the text. The one-space indent shows that the component writes itself as
        // the content of a block.
        EXPECT_EQ(saved.rfind(" component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n {\r\n", 0), 0u)
            << saved;
        ComPtr<IUnknown> read = New(kind.clsid);
        // Save writes the content without the brace that closes the surrounding block, while Load
        // reads up to that brace, so the test supplies it.
        ComPtr<IStream> textInput = StreamOf(saved + "}\r\n");
        ASSERT_EQ(As<IKVBPersistTextStream>(read.Get())->Load(textInput.Get()), S_OK);
        EXPECT_EQ(KindState(read.Get()), KindState(source.Get()));
        EXPECT_EQ(State(DescriptorOf(read.Get()).Get()), descriptor);
    }
    // Neither form may report a problem to the user during a good save and load.
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The kinds that read a part of the message share Source, SourceName and (parser, iterator) StringEnd;
// each still writes them under its own dispatch ids, in its own map's order, after its own properties.
TEST_F(ComponentLayers, SourcePropertiesKeepEachKindsNamesAndOrderInTheText) {
    // The values come from Filled with seed 1: the second digit is the property's index, so
    // Source=12 in the parser and Source=13 in the iterator show directly where each map places
    // it.
    const struct {
        const char* kind;
        const char* text;
    } rows[] = {
        {"condition", " Source=11\r\n SourceName='v12'\r\n"},
        {"parser", " Name='v11'\r\n Source=12\r\n SourceName='v13'\r\n StringEnd='v14'\r\n"},
        {"iterator",
         " Name='v11'\r\n Number='v12'\r\n Source=13\r\n SourceName='v14'\r\n StringEnd='v15'\r\n"},
        {"modifier", " Source=11\r\n SourceName='v12'\r\n StartText='v13'\r\n EndText='v14'\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        // The result is used without a check for the end, so the name in a row must be one of
        // those in kKinds.
        const KindCase& kind = *std::find_if(std::begin(kKinds), std::end(kKinds), [&](const KindCase& k) {
            return std::string_view(k.name) == row.kind;
        });
        ComPtr<IStream> text = StreamOf("");
        ASSERT_EQ(As<IKVBPersistTextStream>(Filled(kind).Get())->Save(text.Get(), 0), S_OK);
        const std::string saved = TextOf(text.Get());
        // One space before the brace marks the end of the descriptor. The CustomProperties block
        // nested inside closes with two spaces and does not match, so the first hit is the right
        // one.
        const std::string descriptorEnd = "\r\n }\r\n";
        const std::size_t own = saved.find(descriptorEnd);
        ASSERT_NE(own, std::string::npos) << saved;
        EXPECT_EQ(saved.substr(own + descriptorEnd.size()), row.text);
    }
}

// Fixes the whole text of an actor with nothing left out. Since it has no properties of its own,
// this is also the full layout of a descriptor, with one more space of indent for each level of
// nesting.
TEST_F(ComponentLayers, AnActorsTextIsItsDescriptorAlone) {
    ComPtr<IUnknown> actor = New(CLSID_LayerTestActor);
    ComPtr<IKVBComponent> d = DescriptorOf(actor.Get());
    d->put_ScriptName(vlm::Bstr(u"Stop1").Get());
    ComPtr<IStream> text = StreamOf("");
    ASSERT_EQ(As<IKVBPersistTextStream>(actor.Get())->Save(text.Get(), 0), S_OK);
    EXPECT_EQ(TextOf(text.Get()), " component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n"
                                  " {\r\n"
                                  "  RenderTitle='Layer Test Actor'\r\n"
                                  "  ScriptName='Stop1'\r\n"
                                  "  Category=33554440\r\n"
                                  "  Safe=0\r\n"
                                  "  IsSafeable=1\r\n"
                                  "  Flags=0\r\n"
                                  "  String=''\r\n"
                                  "  InternalFlags=0\r\n"
                                  "  InternalScriptName='LayerTestActor'\r\n"
                                  "  component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n"
                                  "  {\r\n"
                                  "   Default=16\r\n"
                                  "  }\r\n"
                                  " }\r\n");

    // The actor's run-time methods do nothing.
    ComPtr<IKVBActor> kind = As<IKVBActor>(actor.Get());
    // Starts at 7 so that a write by any of the three calls would show: they succeed and leave the
    // result alone.
    LONG result = 7;
    EXPECT_EQ(kind->Execute(nullptr, &result), S_OK);
    EXPECT_EQ(kind->Execute2(*vlm::Variant(1), nullptr, &result), S_OK);
    EXPECT_EQ(kind->Execute3(*vlm::Variant(1), *vlm::Variant(2), nullptr, &result), S_OK);
    EXPECT_EQ(result, 7);
}

// Checks the two things a fragment needs in order to run: the code refers to the component by its
// script name, and the engine was given an object under the same name.
TEST_F(ComponentLayers, GenerateScriptRegistersTheKindInterfaceUnderTheScriptName) {
    for (const KindCase& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ComPtr<IUnknown> object = New(kind.clsid);
        DescriptorOf(object.Get())->put_ScriptName(vlm::Bstr(u"Item7").Get());
        ComPtr<CKVBLayerTestEngine> engine;
        vlm::CreateObject(engine);
        const HRESULT hr = As<IKVBUserInterface>(object.Get())->GenerateScript(engine.Get(), 0);
        // A helper has to leave the engine empty as well as refuse, so a caller can ignore it
        // without undoing anything.
        if (kind.clsid == CLSID_LayerTestHelper) {
            EXPECT_EQ(hr, E_NOTIMPL) << "helpers take no part in rule scripts";
            EXPECT_TRUE(engine->items.empty());
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(engine->items.size(), 1u);
        const CKVBLayerTestEngine::Item& item = engine->items[0];
        EXPECT_EQ(item.name, u"Item7");
        EXPECT_EQ(item.flags, 6u);
        ComPtr<IUnknown> kindInterface;
        object->QueryInterface(kind.kind, reinterpret_cast<void**>(kindInterface.ReleaseAndGetAddressOf()));
        // The registered pointer must be the kind interface itself, as the type information that
        // goes with it describes that interface.
        EXPECT_EQ(static_cast<void*>(item.object), static_cast<void*>(kindInterface.Get()));
        ASSERT_TRUE(item.info);
        TYPEATTR* attributes = nullptr;
        ASSERT_EQ(item.info->GetTypeAttr(&attributes), S_OK);
        EXPECT_EQ(attributes->guid, kind.kind) << "the type information of the kind interface";
        // The attributes belong to the type information and must be returned to it, so the guid is
        // compared before this call.
        item.info->ReleaseTypeAttr(attributes);
        // Only the prefix is compared, because what follows is the call that each test class
        // defines for itself.
        EXPECT_EQ(engine->code.substr(0, 6), u"Item7.");
    }
}

TEST_F(ComponentLayers, DebugLinesReachAnAttachedDebuggerOnly) {
    ComPtr<CKVBLayerTestParser> parser;
    ASSERT_EQ(vlm::CreateObject(parser), S_OK);
    // With no debugger attached the line is dropped; nothing is kept for a debugger that comes
    // later, as the line count below shows.
    parser->WriteDebugLine("Lost", "without", "debugger");

    ComPtr<CKVBLayerTestDebugger> debugger;
    vlm::CreateObject(debugger);
    ComPtr<IKVBDebugSupport> support = As<IKVBDebugSupport>(parser->ControllingUnknown());
    ASSERT_EQ(support->put_Debugger(static_cast<IKVBDebugger*>(debugger.Get())), S_OK);
    struct Line {
        const char* title;
        const char* message;
        const char* data;
        const char16_t* written;
    };
    // A message that is not null is set off by ": " and data that is not null by a line break,
    // even when they are empty, so two empty texts still give "RenderTitle: \n". In the last row
    // the byte 0xE9 is not valid UTF-8 by itself and becomes 0xDC00 + 0xE9 = 0xDCE9.
    const Line lines[] = {
        {"Source", "value", "data\nmore", u"Source: value\ndata\nmore"},
        {"Source", nullptr, "data", u"Source\ndata"},
        {"Status", "Succeeded", nullptr, u"Status: Succeeded"},
        {"RenderTitle", "", "", u"RenderTitle: \n"},
        {"Title", nullptr, nullptr, u"Title"},
        {"Größe", "\xE9", nullptr, u"Größe: \xDCE9"},
    };
    for (const Line& line : lines)
        parser->WriteDebugLine(line.title, line.message, line.data);
    // An ASSERT, because the loop below indexes the recorded lines by the table's length.
    ASSERT_EQ(debugger->lines.size(), std::size(lines));
    for (std::size_t i = 0; i < std::size(lines); ++i)
        EXPECT_EQ(debugger->lines[i], lines[i].written) << i;
    // Each line goes out with type 0 and without an offset.
    EXPECT_EQ(debugger->types, std::vector<LONG>(std::size(lines), 0));
    EXPECT_EQ(debugger->offsets, 0);

    EXPECT_EQ(support->ReleaseDebugger(), S_OK);
    parser->WriteDebugLine("After", "release", nullptr);
    EXPECT_EQ(debugger->lines.size(), std::size(lines));
    // An object that is no debugger attaches nothing.
    ASSERT_EQ(support->put_Debugger(parser->ControllingUnknown()), S_OK);
    // The call above reports success all the same, so its result does not tell whether a debugger
    // is attached.
    EXPECT_EQ(parser->Debugger(), nullptr);

    // Starts at -1 so that the 0 of a new component is known to have been written. The id and the
    // tag are then given different values to show that they are stored apart.
    LONG number = -1;
    EXPECT_EQ(support->get_ComponentID(&number), S_OK);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(support->put_ComponentID(12), S_OK);
    EXPECT_EQ(support->put_Tag(-3), S_OK);
    support->get_ComponentID(&number);
    EXPECT_EQ(number, 12);
    support->get_Tag(&number);
    EXPECT_EQ(number, -3);
    EXPECT_EQ(support->get_Tag(nullptr), E_POINTER);
}

// Runs the same steps on the four kinds whose layers keep a table of script objects. Adding goes
// through the kind's interface, reading back through the test class.
TEST_F(ComponentLayers, AddVariableBindsNamesToTheScriptsObjects) {
    using Lookup = std::function<ComPtr<IDispatch>(IUnknown*, const char*)>;
    using Add = std::function<HRESULT(IUnknown*, BSTR, IDispatch*, LONG*)>;
    struct Case {
        const char* name;
        CLSID clsid;
        Add add;
        Lookup lookup;
    };
    // Variable belongs to the test classes and to no interface, so the lookups below cast the
    // interface pointer down to the class. That is valid only because the object was created
    // in-process from that very class id.
    auto find = [](auto* typed, const char* name) { return typed->Variable(name); };
    const Case cases[] = {
        {"condition", CLSID_LayerTestCondition,
         [](IUnknown* o, BSTR n, IDispatch* v, LONG* r) {
             return As<IKVBCondition>(o)->AddVariable(n, v, r);
         },
         [&](IUnknown* o, const char* n) {
             return find(static_cast<CKVBLayerTestCondition*>(As<IKVBCondition>(o).Get()), n);
         }},
        {"parser", CLSID_LayerTestParser,
         [](IUnknown* o, BSTR n, IDispatch* v, LONG* r) { return As<IKVBParser>(o)->AddVariable(n, v, r); },
         [&](IUnknown* o, const char* n) {
             return find(static_cast<CKVBLayerTestParser*>(As<IKVBParser>(o).Get()), n);
         }},
        {"modifier", CLSID_LayerTestModifier,
         [](IUnknown* o, BSTR n, IDispatch* v, LONG* r) { return As<IKVBModifier>(o)->AddVariable(n, v, r); },
         [&](IUnknown* o, const char* n) {
             return find(static_cast<CKVBLayerTestModifier*>(As<IKVBModifier>(o).Get()), n);
         }},
        {"processor", CLSID_LayerTestProcessor,
         [](IUnknown* o, BSTR n, IDispatch* v, LONG* r) {
             return As<IKVBProcessor>(o)->AddVariable(n, v, r);
         },
         [&](IUnknown* o, const char* n) {
             return find(static_cast<CKVBLayerTestProcessor*>(As<IKVBProcessor>(o).Get()), n);
         }},
    };
    // Returns the object as IDispatch with a reference of its own, since the local pointer gives
    // its reference up on return.
    auto expando = [] {
        ComPtr<IDispatchEx> object;
        EXPECT_EQ(vlm::CreateExpandoObject(object.ReleaseAndGetAddressOf()), S_OK);
        return ComPtr<IDispatch>(object.Get());
    };
    // Two separate objects, so that a replaced variable can be told from the original by its
    // pointer.
    ComPtr<IDispatch> first = expando();
    ComPtr<IDispatch> second = expando();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IUnknown> object = New(c.clsid);
        LONG result = 7;
        // A null name is no error: the call succeeds and reports 0 in the result, against 1 for a
        // variable that was kept.
        EXPECT_EQ(c.add(object.Get(), nullptr, first.Get(), &result), S_OK);
        EXPECT_EQ(result, 0) << "no name, nothing kept";
        EXPECT_EQ(c.add(object.Get(), vlm::Bstr(u"Größe").Get(), first.Get(), &result), S_OK);
        EXPECT_EQ(result, 1);
        // The result pointer may be null, and the variable is still stored.
        EXPECT_EQ(c.add(object.Get(), vlm::Bstr(u"Größe").Get(), second.Get(), nullptr), S_OK);
        // The table is keyed by UTF-8 text, written here as bytes. The literal is split before the
        // last letter because "e" is a hexadecimal digit and would otherwise be taken into the
        // escape before it.
        EXPECT_EQ(c.lookup(object.Get(), "Gr\xC3\xB6\xC3\x9F"
                                         "e"),
                  second)
            << "the later object replaces the earlier";
        EXPECT_EQ(c.lookup(object.Get(), "gr\xC3\xB6\xC3\x9F"
                                         "e"),
                  nullptr)
            << "names keep their case";
    }
    // The plain condition layer has no table.
    ComPtr<IKVBCondition> condition = New<IKVBCondition>(CLSID_LayerTestCondition);
    LONG result = 0;
    // The test class does not override Check2, so this is the layer's own answer.
    EXPECT_EQ(condition->Check2(nullptr, &result), E_NOTIMPL);
}

// First compares the listed variables for several configurations, then follows one variable's
// group through creation, change and removal.
TEST_F(ComponentLayers, VariableSupportListsTheOutputVariablesAndKeepsTheirGroups) {
    struct Case {
        const char* name;
        CLSID clsid;
        std::function<void(IUnknown*)> configure;
        std::vector<std::u16string> variables;
    };
    // Sets a text by dispatch id, as a script would. Id 2 is the name of a parser or iterator and
    // the CustomString of a processor; id 3 is the iterator's Number.
    auto put = [](IUnknown* o, DISPID id, const char16_t* text) {
        ComPtr<IDispatch> dispatch;
        o->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.ReleaseAndGetAddressOf()));
        ASSERT_EQ(
            vlm::testing::DispatchInvoke(dispatch.Get(), id, DISPATCH_PROPERTYPUT, {vlm::Variant(text)}).hr,
            S_OK);
    };
    const Case cases[] = {
        {"parser without a name", CLSID_LayerTestParser, [](IUnknown*) {}, {}},
        {"parser", CLSID_LayerTestParser, [&](IUnknown* o) { put(o, 2, u"Block"); }, {u"Block"}},
        {"iterator without a number",
         CLSID_LayerTestIterator,
         [&](IUnknown* o) { put(o, 2, u"Line"); },
         {u"Line"}},
        {"iterator",
         CLSID_LayerTestIterator,
         [&](IUnknown* o) {
             put(o, 2, u"Line");
             put(o, 3, u"Index");
         },
         {u"Line", u"Index"}},
        {"iterator with a number only",
         CLSID_LayerTestIterator,
         [&](IUnknown* o) { put(o, 3, u"Index"); },
         {u"Index"}},
        {"processor", CLSID_LayerTestProcessor, [&](IUnknown* o) { put(o, 2, u"Output"); }, {u"Output"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IUnknown> object = New(c.clsid);
        c.configure(object.Get());
        ComPtr<IKVBVariableSupport> support = As<IKVBVariableSupport>(object.Get());
        // Answers 1 even for the parser without a name, so it tells that the kind can have
        // variables, not that there are some now.
        EXPECT_EQ(support->HasVariables(), 1);
        LONG count = -1;
        // Has to come before the names are read: the processor builds its list in this call. An
        // ASSERT on the count then keeps the loop within the expected names.
        ASSERT_EQ(support->GetVariableCount(&count), S_OK);
        ASSERT_EQ(count, static_cast<LONG>(c.variables.size()));
        for (LONG i = 0; i < count; ++i) {
            vlm::Bstr name;
            EXPECT_EQ(support->GetVariableName(i, name.ReleaseAndGetAddressOf()), S_OK);
            EXPECT_EQ(Wide(name.Get()), c.variables[i]);
        }
        // An address that is no real string and is only compared, never read or freed. Valid
        // indexes run from 0 to count - 1; one outside succeeds without writing, so callers cannot
        // detect it from the result.
        BSTR untouched = reinterpret_cast<BSTR>(0x10);
        EXPECT_EQ(support->GetVariableName(count, &untouched), S_OK);
        EXPECT_EQ(support->GetVariableGroup(-1, &untouched), S_OK);
        EXPECT_EQ(untouched, reinterpret_cast<BSTR>(0x10));
    }

    // Groups are custom properties named after the variable.
    ComPtr<IUnknown> parser = New(CLSID_LayerTestParser);
    put(parser.Get(), 2, u"Block");
    ComPtr<IKVBVariableSupport> support = As<IKVBVariableSupport>(parser.Get());
    ComPtr<IKVBComponent> d = DescriptorOf(parser.Get());
    LONG count = 0;
    // Called for its effect on the list of names, which the group lookups by index below depend
    // on; the count itself is not used.
    support->GetVariableCount(&count);
    std::string key;
    EXPECT_EQ(support->MakeGroupKey("Block", &key), S_OK);
    // The custom property's name is "KVB", the variable's name and "Group" in a row.
    EXPECT_EQ(key, "KVBBlockGroup");
    vlm::Bstr group;
    EXPECT_EQ(support->GetVariableGroup(0, group.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Wide(group.Get()), u"");
    EXPECT_EQ(Items(d.Get()), (std::vector<std::u16string>{u"Default=16", u"KVBBlockGroup=''"}))
        << "reading a group that is missing creates it empty";
    EXPECT_EQ(support->SetVariableGroup(vlm::Bstr(u"Block").Get(), vlm::Bstr(u"Mail|Parts").Get()), S_OK);
    EXPECT_EQ(support->GetVariableGroup(0, group.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Wide(group.Get()), u"Mail|Parts");
    // The string properties live in the same custom properties as the groups: this one shows up in
    // the descriptor as Count='3', a text although it looks like a number.
    EXPECT_EQ(support->SetStringProperty("Count", vlm::Bstr(u"3").Get()), S_OK);
    vlm::test::PutProperty(d.Get(), u"Number", vlm::Variant(3));
    vlm::Bstr value(u"kept");
    // Taking the address first frees "kept" and leaves null, so the null below means that the call
    // wrote nothing.
    EXPECT_EQ(support->GetStringProperty("Number", value.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(value.Get(), nullptr) << "a number is no string: the out value is left alone";
    EXPECT_EQ(support->RemoveVariableGroup("Block"), S_OK);
    // Only the group's entry is gone, and the others keep their order.
    EXPECT_EQ(Items(d.Get()), (std::vector<std::u16string>{u"Default=16", u"Count='3'", u"Number=3"}));
}

// Each case starts with the group G1 stored for Old and lists what must be left after the rename.
TEST_F(ComponentLayers, RenamingAVariableMovesItsGroup) {
    struct Case {
        const char* oldName;
        const char* newName;
        const char* group;
        std::vector<std::u16string> items;
    };
    // The old entry is removed only when the names differ by more than case, and the new one is
    // written only when a group is given. So Old to OLD with G2 leaves both entries, because
    // custom property names keep their case, and Old to OLD without a group changes nothing.
    const Case cases[] = {
        {"Old", "New", "G2", {u"Default=16", u"KVBNewGroup='G2'"}},
        {"Old", "New", nullptr, {u"Default=16"}},
        {"Old", "OLD", "G2", {u"Default=16", u"KVBOldGroup='G1'", u"KVBOLDGroup='G2'"}},
        {"Old", "Old", "G2", {u"Default=16", u"KVBOldGroup='G2'"}},
        {"Old", "OLD", nullptr, {u"Default=16", u"KVBOldGroup='G1'"}},
    };
    for (const Case& c : cases) {
        ComPtr<IUnknown> parser = New(CLSID_LayerTestParser);
        ComPtr<IKVBVariableSupport> support = As<IKVBVariableSupport>(parser.Get());
        // Writes the entry under its full key, the same one the rename works out from the name
        // Old.
        support->SetStringProperty("KVBOldGroup", vlm::Bstr(u"G1").Get());
        EXPECT_EQ(support->RenameVariableGroup(c.oldName, c.newName, c.group), S_OK);
        EXPECT_EQ(Items(DescriptorOf(parser.Get()).Get()), c.items)
            << c.newName << (c.group ? c.group : " null");
    }
}

// Runs on the two kinds that support data sources. The name goes into the custom properties, while
// the connection text shares the descriptor's String property.
TEST_F(ComponentLayers, DataSourceIsANamedPropertyAndTheDescriptorsString) {
    for (const CLSID& clsid : {CLSID_LayerTestIterator, CLSID_LayerTestProcessor}) {
        ComPtr<IUnknown> object = New(clsid);
        ComPtr<IKVBDatasourceSupport> source = As<IKVBDatasourceSupport>(object.Get());
        ComPtr<IKVBComponent> d = DescriptorOf(object.Get());
        vlm::Bstr name(u"untouched");
        // Reading a missing name must not create it, unlike reading a missing variable group,
        // which leaves an empty entry behind.
        EXPECT_EQ(source->get_DataSourceName(name.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(name.Get(), nullptr) << "no name yet: nothing written, nothing created";
        EXPECT_EQ(Items(d.Get()), (std::vector<std::u16string>{u"Default=16"}));
        EXPECT_EQ(source->put_DataSourceName(vlm::Bstr(u"Orders").Get()), S_OK);
        EXPECT_EQ(source->get_DataSourceName(name.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(Wide(name.Get()), u"Orders");
        // Putting null removes the custom property altogether, so the list is back to the default
        // entry and no empty name gets persisted.
        EXPECT_EQ(source->put_DataSourceName(nullptr), S_OK);
        EXPECT_EQ(Items(d.Get()), (std::vector<std::u16string>{u"Default=16"}));

        EXPECT_EQ(source->put_DataSourceString(vlm::Bstr(u"Provider=x;").Get()), S_OK);
        // Read through the descriptor to show that there is one stored text and not two: whoever
        // changes String there changes the data source too.
        EXPECT_EQ(Text(d.Get(), &IKVBComponent::get_String), u"Provider=x;");
        vlm::Bstr text;
        EXPECT_EQ(source->get_DataSourceString(text.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(Wide(text.Get()), u"Provider=x;");
    }
}

} // namespace

} // namespace component_layers_test
