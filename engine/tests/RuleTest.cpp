/*
 * Checks the rule object through its COM interfaces: holders found by category bits, script ids,
 * cloning, the text and stream forms, script generation, closing and the event point. The fixtures
 * register the needed classes before a test creates its objects. Tests then put components into
 * holders with Fill, which goes through get_CategoryHolder, and compare the outcome as strings
 * made by Layout, Text or NamesOf. PersistedRule prepares one filled rule that the tests from the
 * text form onwards share. Script ids are known to a rule only after RebuildNameKeys, so the tests
 * that query them call it first.
 */
#include "engine/Rule.h"

#include "engine/tests/RuleTestObjects.h"
#include "framework/persistence/NameCrc32.h"
#include "platform/testing/DispatchCall.h"

#include <gtest/gtest.h>

// An IVLMEvents sink that counts its events.
class EventCounter final : public vlm::ComClass<EventCounter, vlm::DispatchImpl<IVLMEvents>> {
public:
    HRESULT OnData(IDispatch*, IDispatch*, LONG, VARIANT, VARIANT, LONG*) override {
        ++events;
        return S_OK;
    }
    int events = 0;
};

namespace {

class RuleTest : public RuleFixture {};

// Reads the key from the component's IKVBComponent descriptor, the same id that RebuildNameKeys
// collects and CheckNameID looks up. The component must answer that interface, because the
// descriptor is used without a check.
LONG KeyOf(IUnknown* component) {
    ComPtr<IKVBComponent> descriptor;
    QueryInterfaceTo(component, descriptor);
    LONG key = 0;
    descriptor->get_ScriptKey(&key);
    return key;
}

TEST_F(RuleTest, CategoryHolderFindsOrMakesTheHolderOfEachGroup) {
    ComPtr<IKVBRule> rule = NewRule();
    struct Step {
        LONG requested;
        std::string holder; // title and category of the holder answered
        std::size_t holders;
    };
    // The steps run in order against one rule, so the holder count grows only when a group is
    // first asked for. When bits are mixed, 0x1 wins over 0x20 (0x21 answers Filters) and 0x20
    // wins over 0x10 (0x30 answers Debug Messages). 0x4, 0x8 and even 0 end at Processing, whose
    // category 234882910 is 0xE00075E and has neither 0x1 nor 0x20.
    const Step steps[] = {
        {0x1, "Filters 17", 1},           {0x20, "Debug Messages 32", 2},   {0x4, "Processing 234882910", 3},
        {0x4, "Processing 234882910", 3}, {0x8, "Processing 234882910", 3}, {0, "Processing 234882910", 3},
        {0x21, "Filters 17", 3},          {0x30, "Debug Messages 32", 3},
    };
    // Raw pointers are enough here: they are compared only for identity, while the rule is still
    // alive.
    std::vector<IKVBComponentHolder*> answered;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.requested);
        ComPtr<IKVBComponentHolder> holder;
        ASSERT_EQ(rule->get_CategoryHolder(step.requested, holder.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_TRUE(holder);
        EXPECT_EQ(TitleOf(holder.Get()) + " " + std::to_string(CategoryOf(holder.Get())), step.holder);
        EXPECT_EQ(HoldersOf(rule.Get()).size(), step.holders);
        answered.push_back(holder.Get());
    }
    // Equal titles would not prove reuse, so the addresses are compared: 0x4 and 0 must answer the
    // very same holder, and so must 0x1 and 0x21.
    EXPECT_EQ(answered[2], answered[5]);
    EXPECT_EQ(answered[0], answered[6]);

    // The filters holder is found by bit 0x1 alone, whatever else its category has.
    ComPtr<IKVBRule> other = NewRule();
    // This holder's category is just 0x1, not the 17 of a holder the rule makes itself, and its
    // title differs too. Being found for 0x21 shows that neither the title nor the exact category
    // is matched.
    ComPtr<IKVBComponentHolder> filters = NewHolder(u"Mine", 0x1, {});
    ComPtr<IKVBComponentHolderArray> array;
    other->get_Components(array.ReleaseAndGetAddressOf());
    array->put_Item(filters.Get(), nullptr);
    ComPtr<IKVBComponentHolder> found;
    other->get_CategoryHolder(0x21, found.ReleaseAndGetAddressOf());
    EXPECT_EQ(found.Get(), filters.Get());
}

TEST_F(RuleTest, CategoryHolderWithoutAHolderArrayFailsWithoutAHolder) {
    ComPtr<IKVBRule> rule = NewRule();
    rule->put_Components(nullptr);
    // Starts as a non-null junk value to prove that the failing call clears the out pointer. It
    // has to be a raw pointer, since a ComPtr would try to release the junk.
    IKVBComponentHolder* holder = reinterpret_cast<IKVBComponentHolder*>(0x1);
    EXPECT_EQ(rule->get_CategoryHolder(0x4, &holder), E_UNEXPECTED);
    EXPECT_EQ(holder, nullptr);
}

TEST_F(RuleTest, RebuildNameKeysCollectsScriptIdsAndTheComponentsWithVariables) {
    ComPtr<IKVBRule> rule = NewRule();
    ComPtr<IUnknown> f1 = NewOf(CLSID_ScriptTestFilter, u"F1");
    ComPtr<IUnknown> c1 = NewOf(CLSID_ScriptTestCondition, u"C1");
    ComPtr<IUnknown> p1 = NewOf(CLSID_ScriptTestProcessor, u"P1");
    std::vector<ComPtr<IUnknown>> variables;
    for (const char16_t* name : {u"Alpha", u"Zeta", u"Gamma", u"Theta", u"Kappa"})
        variables.push_back(NewOf(CLSID_RuleTestVariable, name));
    // Alpha and Zeta sit inside the condition item, not directly in the holder, so the rebuild has
    // to descend into items to find them.
    ComPtr<IKVBConditionItem> item = NewItem(c1.Get(), {variables[0].Get(), variables[1].Get()});
    Fill(rule.Get(), 0x1, {f1.Get()});
    Fill(rule.Get(), 0x4, {item.Get(), p1.Get(), variables[2].Get(), variables[3].Get(), variables[4].Get()});

    // Starts at -1 so that the 0 expected below must have been written by CheckNameID. F1 is
    // already in a holder by then, which shows that adding a component does not register its id.
    LONG inUse = -1;
    rule->CheckNameID(KeyOf(f1.Get()), &inUse);
    EXPECT_EQ(inUse, 0) << "nothing is known before the rebuild";
    ASSERT_EQ(rule->RebuildNameKeys(), S_OK);
    for (IUnknown* component : {f1.Get(), c1.Get(), p1.Get(), variables[0].Get(), variables[4].Get()}) {
        rule->CheckNameID(KeyOf(component), &inUse);
        EXPECT_EQ(inUse, 1) << NameOf(component);
    }
    rule->CheckNameID(KVBNameCRC32("Unused"), &inUse);
    EXPECT_EQ(inUse, 0);
    rule->RemoveScriptID(KeyOf(f1.Get()));
    // Removing an id that was never collected must do no harm, so the call is made between a real
    // removal and the check that follows.
    rule->RemoveScriptID(KVBNameCRC32("Unused"));
    rule->CheckNameID(KeyOf(f1.Get()), &inUse);
    EXPECT_EQ(inUse, 0);

    // Only the components with variables, by their keys as signed numbers: Zeta's and Theta's CRC-32
    // have the top bit set.
    const std::string expected = "Zeta,Theta,Gamma,Alpha,Kappa";
    ComPtr<IKVBUnknownArray> registered;
    // The first argument does not narrow the answer: 12345 here and 0 further down both give the
    // whole list.
    ASSERT_EQ(rule->get_RegisteredComponents(12345, registered.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(NamesOf(registered.Get()), expected);

    // Takes out a single entry; the others keep their key order.
    rule->UnRegisterComponent(variables[1].Get());
    rule->get_RegisteredComponents(0, registered.ReleaseAndGetAddressOf());
    EXPECT_EQ(NamesOf(registered.Get()), "Theta,Gamma,Alpha,Kappa");

    // A rebuild starts from nothing: a rule without holders knows no id.
    rule->put_Components(Create<IKVBComponentHolderArray>(CLSID_KVBComponentHolderArray).Get());
    rule->RebuildNameKeys();
    rule->CheckNameID(KeyOf(c1.Get()), &inUse);
    EXPECT_EQ(inUse, 0);
    rule->get_RegisteredComponents(0, registered.ReleaseAndGetAddressOf());
    EXPECT_EQ(NamesOf(registered.Get()), "");
}

// The rule's class without the holder array's.
class RuleWithoutHolderArrays : public HolderFixture {
protected:
    ScopedClass ruleClass = ScopedClass::Of<CKVBRule>(CLSID_KVBRule);
};

// A rule makes its holder array while it is being created. With only the rule's class registered
// here, that inner creation fails, and the failure must reach the caller with no half-built rule
// handed out.
TEST_F(RuleWithoutHolderArrays, CreationFailsWhenTheHolderArrayCannotBeMade) {
    ComPtr<IKVBRule> rule;
    EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_KVBRule, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_PPV_ARGS(rule.ReleaseAndGetAddressOf()))));
    EXPECT_FALSE(rule);
}

TEST_F(RuleTest, ScriptKeyCombinesTheRuleNameWithTheComponentKey) {
    ComPtr<IUnknown> component = NewOf(CLSID_ScriptTestFilter, u"F1");
    ComPtr<IKVBRule> first = NewRule(), second = NewRule();
    first->put_ScriptName(vlm::Bstr(u"Rule1").Get());
    second->put_ScriptName(vlm::Bstr(u"Rule2").Get());
    LONG a = 0, b = 0;
    ASSERT_EQ(first->get_ScriptKey(component.Get(), &a), S_OK);
    second->get_ScriptKey(component.Get(), &b);
    // The key is the CRC-32 of the rule's script name XORed with that of the component's name, so
    // one component gets different keys in two rules.
    EXPECT_EQ(a, KVBNameCRC32("Rule1") ^ KVBNameCRC32("F1"));
    EXPECT_EQ(b, KVBNameCRC32("Rule2") ^ KVBNameCRC32("F1"));
    EXPECT_NE(a, b);

    // A holder serves as an object without a component descriptor. The call still answers S_OK but
    // leaves the key alone, so a caller has to initialise the variable; 77 is the marker that
    // shows this.
    ComPtr<IKVBComponentHolder> noDescriptor = NewHolder(u"H", 1, {});
    LONG unchanged = 77;
    EXPECT_EQ(first->get_ScriptKey(noDescriptor.Get(), &unchanged), S_OK);
    EXPECT_EQ(unchanged, 77);
}

TEST_F(RuleTest, CloneCopiesTheSettingsButNoHolders) {
    ComPtr<IKVBRule> rule = NewRule(u"Orders");
    rule->put_ScriptName(vlm::Bstr(u"Rule7").Get());
    rule->put_SubjectMark(vlm::Bstr(u"[orders]").Get());
    rule->put_Flags(0x20001);
    ComPtr<IKVBPropertyArray> properties;
    rule->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    properties->put_ItemByName(vlm::Bstr(u"Colour").Get(), *vlm::Variant(u"blue"));
    ComPtr<IUnknown> f1 = NewOf(CLSID_ScriptTestFilter, u"F1");
    Fill(rule.Get(), 0x1, {f1.Get()});

    ComPtr<IKVBClonable> clonable;
    ASSERT_EQ(rule.As(clonable), S_OK);
    ComPtr<IUnknown> copy;
    ASSERT_EQ(clonable->Clone(copy.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IKVBRule> clone;
    ASSERT_EQ(copy.As(clone), S_OK);
    EXPECT_EQ(Text(&IKVBRule::get_RenderTitle, clone.Get()), "Orders");
    EXPECT_EQ(Text(&IKVBRule::get_ScriptName, clone.Get()), "Rule7");
    EXPECT_EQ(Text(&IKVBRule::get_SubjectMark, clone.Get()), "[orders]");
    LONG flags = 0;
    clone->get_Flags(&flags);
    EXPECT_EQ(flags, 0x20001);
    EXPECT_EQ(Layout(clone.Get()), "");
    ComPtr<IKVBPropertyArray> copied;
    clone->get_CustomProperties(copied.ReleaseAndGetAddressOf());
    ASSERT_TRUE(copied);
    // The clone needs a property array of its own. If both rules shared one, changing a custom
    // property on either would change the other.
    EXPECT_NE(copied.Get(), properties.Get());
    vlm::Variant colour;
    copied->get_ItemByName(vlm::Bstr(u"Colour").Get(), colour.Get());
    EXPECT_EQ(colour.Type(), VT_BSTR);

    ComPtr<IKVBClonable> target;
    clone.As(target);
    // A filter is not a rule, so it is refused for lacking the interface, while a null source gets
    // its own error code.
    EXPECT_EQ(target->CopyFrom(f1.Get()), E_NOINTERFACE);
    EXPECT_EQ(target->CopyFrom(nullptr), E_POINTER);
}

// A rule with a condition item and a title that needs escaping in the script.
class PersistedRule : public RuleTest {
protected:
    void SetUp() override {
        // The base SetUp empties ruleTestClosed, which is global and would otherwise carry names
        // over from an earlier test.
        RuleTest::SetUp();
        rule = NewRule(u"Say \"hi\"\\now");
        rule->put_ScriptName(vlm::Bstr(u"Rule3").Get());
        // A negative value shows that the flags keep their sign through saving and loading.
        rule->put_Flags(-2);
        ComPtr<IKVBPropertyArray> properties;
        rule->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        properties->put_ItemByName(vlm::Bstr(u"Width").Get(), *vlm::Variant(LONG{640}));
        f1 = NewOf(CLSID_ScriptTestFilter, u"F1");
        c1 = NewOf(CLSID_ScriptTestCondition, u"C1");
        p1 = NewOf(CLSID_ScriptTestProcessor, u"P1");
        item = NewItem(c1.Get(), {p1.Get()});
        // Filters are filled before Processing, and this order fixes the holder order that
        // ExpectSame compares.
        Fill(rule.Get(), 0x1, {f1.Get()});
        Fill(rule.Get(), 0x4, {item.Get()});
    }

    // Checks a reloaded rule against the values set in SetUp. The ASSERT macros need a void
    // function and leave only this helper, so a calling test carries on after a failure here.
    void ExpectSame(IUnknown* loaded) {
        ComPtr<IKVBRule> copy;
        ASSERT_TRUE(loaded);
        ASSERT_EQ(QueryInterfaceTo(loaded, copy), S_OK);
        EXPECT_EQ(Text(&IKVBRule::get_RenderTitle, copy.Get()), "Say \"hi\"\\now");
        EXPECT_EQ(Text(&IKVBRule::get_ScriptName, copy.Get()), "Rule3");
        EXPECT_EQ(Text(&IKVBRule::get_SubjectMark, copy.Get()), "");
        LONG flags = 0;
        copy->get_Flags(&flags);
        EXPECT_EQ(flags, -2);
        EXPECT_EQ(Layout(copy.Get()), "Filters (17): F1; Processing (234882910): C1[P1]");
        ComPtr<IKVBPropertyArray> properties;
        copy->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        vlm::Variant width;
        properties->get_ItemByName(vlm::Bstr(u"Width").Get(), width.Get());
        EXPECT_EQ(width.Type(), VT_I4);
        EXPECT_EQ(width->lVal, 640);
    }

    ComPtr<IKVBRule> rule;
    ComPtr<IUnknown> f1, c1, p1;
    ComPtr<IKVBConditionItem> item;
};

TEST_F(PersistedRule, TextFormKeepsPropertiesHoldersAndComponents) {
    std::string text;
    ComPtr<IUnknown> loaded = TextRoundTrip(rule.Get(), &text);
    // Compares only the simple properties ahead of the Components block, whose contents ExpectSame
    // checks after loading. The quotes and backslash in the title stand unescaped between single
    // quotes.
    EXPECT_EQ(text.substr(0, text.find(" component Components")),
              "component {EEAB80EC-F2D6-48CF-B5C7-3E6DEEDF56AA}\r\n{\r\n ScriptName='Rule3'\r\n"
              " RenderTitle='Say \"hi\"\\now'\r\n SubjectMark=''\r\n Flags=-2\r\n");
    ExpectSame(loaded.Get());
    EXPECT_EQ(BoxTexts(boxes), std::vector<std::string>{});
}

TEST_F(PersistedRule, StreamFormKeepsPropertiesHoldersAndComponents) {
    ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(rule.As(persist), S_OK);
    // SetUp has already changed several properties, yet the rule reports itself unchanged, so
    // IsDirty cannot be used to decide whether a save is needed.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    ComPtr<IStream> stream = StreamOf("");
    ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
    const std::string bytes = TextOf(stream.Get());
    const auto guid = [](const GUID& id) {
        return std::string(reinterpret_cast<const char*>(&id), sizeof id);
    };
    // After the version, a property is a two-byte VARIANT type and its value; strings carry a byte
    // length that includes the terminator. Rule3 is 6 UTF-16 units with its null, so 12 bytes
    // (0x0C), and 2 + 4 + 12 gives the 18 passed here. The explicit lengths keep the embedded
    // nulls, and the literal is split before the 3 because \03 would be read as one octal escape.
    const std::string head = std::string("\x10\x07\0\0", 4) + // version
                             std::string("\x08\0\x0C\0\0\0R\0u\0l\0e\0"
                                         "3\0\0\0",
                                         18) + // ScriptName
                             std::string("\x08\0", 2) +
                             std::string("\x1A\0\0\0", 4) +                                   // RenderTitle
                             std::string("S\0a\0y\0 \0\"\0h\0i\0\"\0\\\0n\0o\0w\0\0\0", 26) + //
                             std::string("\x08\0\x02\0\0\0\0\0", 8) +                         // SubjectMark
                             std::string("\x03\0\xFE\xFF\xFF\xFF", 6) +                       // Flags
                             std::string("\x0D\0", 2) + guid(CLSID_KVBComponentHolderArray) +
                             std::string("\x02\0\0\0", 4); // Components: two holders
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    // The type is 9 (VT_DISPATCH), while Components above is written as 13 (VT_UNKNOWN).
    const std::string properties = std::string("\x09\0", 2) + guid(CLSID_KVBPropertyArray);
    EXPECT_NE(bytes.find(properties), std::string::npos) << "CustomProperties as a dispatch object";

    ExpectSame(StreamRoundTrip(rule.Get()).Get());

    std::string newer = bytes;
    // Raises the stored version from 0x710 to 0x711. Load must refuse it before touching the rule,
    // so the old title survives.
    newer[0] = 0x11;
    ComPtr<IKVBRule> fresh = NewRule(u"Untouched");
    ComPtr<IPersistStreamInit> target;
    fresh.As(target);
    EXPECT_EQ(target->Load(StreamOf(newer).Get()), E_FAIL);
    EXPECT_EQ(Text(&IKVBRule::get_RenderTitle, fresh.Get()), "Untouched");
}

TEST_F(PersistedRule, GenerateScriptWritesTheHolderTheMaskSelects) {
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(rule.As(ui), S_OK);
    ComPtr<ScriptTestEngine> filters, processing;
    vlm::CreateObject(filters);
    vlm::CreateObject(processing);
    // Bit 0x1 selects the filters holder. This mask also has 0x1000000, and its script contains
    // the debug calls; the run with plain 0x4 writes P1's call without them.
    ASSERT_EQ(ui->GenerateScript(filters.Get(), 0x1000001), S_OK);
    ASSERT_EQ(ui->GenerateScript(processing.Get(), 0x4), S_OK);
    EXPECT_EQ(filters->Script(), "message.Result = 0;\nvar Stopped = false;\nvar Retval = true;\n"
                                 "message.Parse();\nfunction ExecuteRule()\n{"
                                 "debug.StartRule(\"Say \\\"hi\\\"\\\\now\", 0);"
                                 "if(!Stopped && Retval)\n{debug.StartComponent(F1);"
                                 "Retval = F1.Check(null, message);debug.EndComponent(F1, Retval);}"
                                 "debug.EndRule(\"Say \\\"hi\\\"\\\\now\", 0, Retval);"
                                 "return Retval;\n}\nif(!ExecuteRule()) message.Result = 1;");
    EXPECT_NE(processing->Script().find("if(C1_Retval)\n{\nRetval = true;if(!Stopped && Retval)\n{"
                                        "Retval = P1.Execute();}}\n}"),
              std::string::npos)
        << processing->Script();
    EXPECT_EQ(processing->Script().find("F1"), std::string::npos);
}

TEST_F(PersistedRule, CloseReachesNestedComponentsBeforeTheirCondition) {
    ComPtr<IUnknown> v1 = NewOf(CLSID_RuleTestVariable, u"V1");
    ComPtr<IUnknown> v2 = NewOf(CLSID_RuleTestVariable, u"V2");
    ComPtr<IUnknown> v3 = NewOf(CLSID_RuleTestVariable, u"V3");
    // V2 is a variable component used as the condition because its class notes its closing. V1
    // nested in it must be closed first, then V2, then V3, which follows in the holder.
    ComPtr<IKVBConditionItem> nested = NewItem(v2.Get(), {v1.Get()});
    Fill(rule.Get(), 0x4, {nested.Get(), v3.Get()});
    ComPtr<IKVBUserInterface> ui;
    rule.As(ui);
    EXPECT_EQ(ui->Close(), S_OK);
    EXPECT_EQ(ruleTestClosed, (std::vector<std::string>{"V1", "V2", "V3"}));
}

TEST_F(PersistedRule, AnswersItsHolderArrayTextFormAndUserInterface) {
    ComPtr<IKVBComponentHolderArray> array, answered;
    rule->get_Components(array.ReleaseAndGetAddressOf());
    ASSERT_EQ(rule.As(answered), S_OK);
    // Asking the rule for the holder array interface gives the array it holds, at the same address
    // get_Components answers.
    EXPECT_EQ(answered.Get(), array.Get());
    ComPtr<IKVBPersistTextStream> text;
    EXPECT_EQ(rule.As(text), S_OK);

    ComPtr<IKVBUserInterface> ui;
    rule.As(ui);
    LONG id = 0;
    ui->GetCommandId(&id);
    EXPECT_EQ(id, 0x3000);
    vlm::Bstr help;
    ui->GetHelpPath(help.ReleaseAndGetAddressOf());
    EXPECT_EQ(help.View(), u"vlm.chm::/html/ConstructorRule.htm");

    ComPtr<IKVBPropertyArray2> map;
    ASSERT_EQ(rule.As(map), S_OK);
    LONG count = 0;
    map->get_Size(&count);
    EXPECT_EQ(count, 6);
    vlm::Variant first;
    // Index 0 is the script name, which also comes first in the text and stream forms.
    map->get_Item(0, first.Get());
    ASSERT_EQ(first.Type(), VT_BSTR);
    EXPECT_EQ(std::u16string_view(first->bstrVal), u"Rule3");

    // Scripts reach the rule by name.
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(rule.As(dispatch), S_OK);
    EXPECT_EQ(vlm::testing::DispIdOf(dispatch.Get(), u"RenderTitle"), 2);
}

TEST_F(PersistedRule, OffersOneEventPointThatItNeverFires) {
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(rule.As(container), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IVLMEvents::iid, point.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IConnectionPoint> none;
    EXPECT_EQ(container->FindConnectionPoint(IKVBRule::iid, none.ReleaseAndGetAddressOf()),
              CONNECT_E_NOCONNECTION);

    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.ReleaseAndGetAddressOf()), S_OK);
    IConnectionPoint* listed[2] = {};
    ULONG fetched = 0;
    // Asking for two and getting one proves there is no second point. The enumerator hands over
    // references, so the loop below has to release them.
    points->Next(2, listed, &fetched);
    EXPECT_EQ(fetched, 1u);
    for (ULONG i = 0; i < fetched; ++i)
        listed[i]->Release();

    ComPtr<EventCounter> sink;
    vlm::CreateObject(sink);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IVLMEvents*>(sink.Get()), &cookie), S_OK);
    ComPtr<ScriptTestEngine> engine;
    vlm::CreateObject(engine);
    ComPtr<IKVBUserInterface> ui;
    rule.As(ui);
    // Generating script, closing and rebuilding run with a sink connected, so an event fired by
    // one of them would be counted.
    ui->GenerateScript(engine.Get(), 0x1000004);
    ui->Close();
    rule->RebuildNameKeys();
    EXPECT_EQ(sink->events, 0);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

} // namespace
