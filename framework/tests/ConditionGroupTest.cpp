/*
 * Checks a condition group through its COM interfaces: what its descriptor reports, that its check
 * succeeds for a range of values, what it hands to a script engine, and what a clone carries over.
 * The fixture creates one group per test and reaches the descriptor and the user interface from
 * it, so a name put on the descriptor shows up in script generation and in the clone. A recording
 * engine stands in for the real one: it stores what it is given and the test reads the record
 * afterwards.
 */
#include "framework/holders/ConditionGroup.h"

#include "framework/tests/HolderTestObjects.h"

#include <gtest/gtest.h>

#include <functional>

namespace condition_group_test {

// Records the script items and the code a component hands to the engine.
class ConditionGroupTestEngine final
    : public vlm::ComClass<ConditionGroupTestEngine, vlm::DispatchImpl<IKVBScriptEngine>> {
public:
    // Records the call first and then fails on purpose, so a test can tell that the caller ignores
    // this result. A null name is stored as an empty string.
    HRESULT PutItemInfo(BSTR name, ULONG flags, IUnknown* object, ITypeInfo* info) override {
        items.push_back({name ? std::u16string(name) : std::u16string(), flags, object, info});
        return E_FAIL;
    }
    HRESULT put_Code(BSTR text) override {
        // Appends instead of replacing, so text from several calls adds up and an empty string at
        // the end means that no script text arrived.
        code += text ? std::u16string(text) : std::u16string();
        return S_OK;
    }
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

    // One PutItemInfo call. The object and info are plain pointers without a reference of their
    // own, so an item may be used only while their owners live.
    struct Item {
        std::u16string name;
        ULONG flags;
        IUnknown* object;
        ITypeInfo* info;
    };
    std::vector<Item> items;
    std::u16string code;
};

namespace {

class ConditionGroup : public HolderFixture {
protected:
    // GoogleTest builds a new fixture for each test, so a name or source put on the group in one
    // test does not reach the next.
    ComPtr<IKVBCondition> group = Create<IKVBCondition>(CLSID_KVBConditionGroup);

    // The result code is not checked here: if the call hands out nothing, the returned pointer is
    // null, which a caller has to test before using it.
    ComPtr<IKVBComponent> Descriptor() {
        ComPtr<IKVBComponent> descriptor;
        group->get_Component(descriptor.ReleaseAndGetAddressOf());
        return descriptor;
    }
    ComPtr<IKVBUserInterface> Ui() {
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(group.Get(), ui), S_OK);
        return ui;
    }
};

// Runs a getter passed as a lambda and turns its string into ANSI text. A null string becomes
// "(null)", which keeps it apart from an empty one; the getter's result code is ignored.
std::string Text(const std::function<HRESULT(BSTR*)>& get) {
    vlm::Bstr text;
    get(text.ReleaseAndGetAddressOf());
    return text.Get() ? vlm::WideToAnsi(text.View()) : "(null)";
}

TEST_F(ConditionGroup, DescriptorCarriesTheGroupsTitleNamesAndMarks) {
    ComPtr<IKVBComponent> descriptor = Descriptor();
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(Text([&](BSTR* t) { return descriptor->get_RenderTitle(t); }), "Condition Group");
    EXPECT_EQ(Text([&](BSTR* t) { return descriptor->get_InternalScriptName(t); }), "ConditionGroup");
    // Empty but not null, since a null string would read "(null)" here.
    EXPECT_EQ(Text([&](BSTR* t) { return descriptor->get_ScriptName(t); }), "");
    // The start values differ from the expected ones, so a getter that writes nothing fails the
    // comparison.
    LONG category = 0, safe = -1, safeable = -1;
    descriptor->get_Category(&category);
    descriptor->get_Safe(&safe);
    descriptor->get_IsSafeable(&safeable);
    // 0x20000010 is 0x20000000 plus 16, and 16 is also what the DefaultCategory property below
    // must hold.
    EXPECT_EQ(category, 0x20000010);
    EXPECT_EQ(safe, 1);
    EXPECT_EQ(safeable, 0);
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    vlm::Variant defaultCategory;
    ASSERT_EQ(properties->get_ItemByName(vlm::Bstr(u"DefaultCategory").Get(), defaultCategory.Get()), S_OK);
    EXPECT_EQ(defaultCategory.Type(), VT_I4);
    EXPECT_EQ(defaultCategory->lVal, 16);

    // The group's identity is its descriptor.
    ComPtr<IKVBComponent> viaQuery;
    // Querying the group for the descriptor's interface must give the same pointer as
    // get_Component, not a second descriptor.
    ASSERT_EQ(QueryInterfaceTo(group.Get(), viaQuery), S_OK);
    EXPECT_EQ(viaQuery, descriptor);
}

TEST_F(ConditionGroup, AlwaysHolds) {
    ComPtr<CKVBPropertyArray> object;
    vlm::CreateObject(object);
    // Values that a script would mostly take as false or missing, such as empty, 0, "no" and a
    // null object, plus one live object. The answer must be 1 for them as well.
    const vlm::Variant values[] = {vlm::Variant(),
                                   vlm::Variant(0),
                                   vlm::Variant(u""),
                                   vlm::Variant(u"no"),
                                   vlm::Variant(false),
                                   vlm::Variant(static_cast<IUnknown*>(nullptr)),
                                   vlm::Variant(static_cast<IKVBPropertyArray*>(object.Get()))};
    for (const vlm::Variant& value : values) {
        // Reset for each value, so a result left over from the previous round cannot pass as an
        // answer.
        LONG result = -1;
        EXPECT_EQ(group->Check(*value, &result), S_OK);
        EXPECT_EQ(result, 1) << value.Type();
    }
    // The result pointer is optional: null is accepted and the call still succeeds.
    EXPECT_EQ(group->Check(*vlm::Variant(1), nullptr), S_OK);
    LONG result = -1;
    // The two unsupported calls share one result variable, which must still hold -1 after both.
    EXPECT_EQ(group->Check2(nullptr, &result), E_NOTIMPL);
    EXPECT_EQ(group->AddVariable(vlm::Bstr(u"v").Get(), nullptr, &result), E_NOTIMPL);
    EXPECT_EQ(result, -1);
}

TEST_F(ConditionGroup, RegistersItselfWithoutScriptAndNeedsNoConfiguration) {
    // The name has to be set before the script is generated, because the engine receives the name
    // that the descriptor holds at that moment.
    Descriptor()->put_ScriptName(vlm::Bstr(u"ConditionGroup1").Get());
    ComPtr<ConditionGroupTestEngine> engine;
    vlm::CreateObject(engine);
    ComPtr<IKVBUserInterface> ui = Ui();
    // The engine answers E_FAIL to PutItemInfo, yet script generation must report success.
    EXPECT_EQ(ui->GenerateScript(engine.Get(), 0x1000000), S_OK) << "whatever the engine answers";
    EXPECT_EQ(engine->code, u"");
    ASSERT_EQ(engine->items.size(), 1u);
    EXPECT_EQ(engine->items[0].name, u"ConditionGroup1");
    EXPECT_EQ(engine->items[0].flags, 6u);
    EXPECT_EQ(engine->items[0].object, static_cast<IUnknown*>(group.Get()));
    ASSERT_TRUE(engine->items[0].info);
    // The attributes belong to the type info and are handed back with ReleaseTypeAttr after the
    // comparison; the guid shows that the engine was given the description of the condition
    // interface.
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(engine->items[0].info->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->guid, IKVBCondition::iid);
    engine->items[0].info->ReleaseTypeAttr(attributes);

    LONG flags = 0;
    EXPECT_EQ(ui->Configure(nullptr, &flags), S_OK);
    EXPECT_EQ(flags, 1);
    // The flags pointer may be null, as with Check.
    EXPECT_EQ(ui->Configure(nullptr, nullptr), S_OK);
    LONG id = 0;
    EXPECT_EQ(ui->GetCommandId(&id), S_OK);
    EXPECT_EQ(id, 0x2220);
    EXPECT_EQ(Text([&](BSTR* t) { return ui->GetHelpPath(t); }), "vlm.chm::/html/ConditionGroup.htm");
    EXPECT_EQ(ui->Close(), E_NOTIMPL);
}

TEST_F(ConditionGroup, CloneCopiesSourceAndDescriptor) {
    group->put_Source(7);
    group->put_SourceName(vlm::Bstr(u"Total").Get());
    Descriptor()->put_ScriptName(vlm::Bstr(u"G").Get());
    ComPtr<IKVBClonable> clonable;
    ASSERT_EQ(QueryInterfaceTo(group.Get(), clonable), S_OK);
    ComPtr<IUnknown> clone;
    ASSERT_EQ(clonable->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IKVBCondition> copy;
    ASSERT_EQ(clone.As(copy), S_OK);
    // The clone must be a new object; the values compared below would also match if the group had
    // returned itself.
    EXPECT_NE(copy, group);
    LONG source = 0;
    copy->get_Source(&source);
    EXPECT_EQ(source, 7);
    EXPECT_EQ(Text([&](BSTR* t) { return copy->get_SourceName(t); }), "Total");
    EXPECT_EQ(NameOf(copy.Get()), "G");
    ComPtr<IKVBComponent> copied;
    copy->get_Component(copied.ReleaseAndGetAddressOf());
    // The name was copied, but into a separate descriptor, so renaming one group leaves the other
    // alone.
    EXPECT_NE(copied, Descriptor());
}

} // namespace

} // namespace condition_group_test
