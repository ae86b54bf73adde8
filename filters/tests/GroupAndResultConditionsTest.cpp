// The result condition and the filter group as classes: their constants, Check, script fragments,
// persistence, cloning and their registration by the built components library.
#include "filters/FilterCondition.h"
#include "filters/ResultCondition.h"
#include "filters/tests/FilterTestSupport.h"
#include "filters/tests/RegistrationSupport.h"
#include "filters/tests/RoundTripSupport.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/tests/RegistryValues.h"
#include "framework/tests/ScriptTestEngine.h"
#include "platform/com/Guid.h"
#include "platform/testing/TempHome.h"

namespace {

// One row holds what the tests expect of one condition class, so the tests for constants,
// persistence and registration can loop over the same table. A new class needs a row here and its
// own ScopedClass in the fixture below.
struct ConditionCase {
    CLSID clsid;
    const char* coclass;
    const char* title;
    // Serves three checks: the descriptor's InternalScriptName, the file name of the help topic,
    // and the name of the registry value that lists the class. A change to it must therefore be
    // made in all three places.
    const char* internalName;
    LONG category;
    LONG commandId;
    const char* listedUnder;
    // The text stored at the registry key that listedUnder names. It is not the descriptor's
    // category number: the result condition has category 20 under a key holding "16", the group 17
    // under a key holding "1", so neither can be worked out from the other.
    const char* categoryValue;
};

const ConditionCase kConditions[] = {
    {CLSID_KVBResultCondition, "KVBResultCondition", "Result Condition", "ResultCondition", 20, 0x2502,
     "Conditions", "16"},
    {CLSID_KVBFilterCondition, "KVBFilterCondition", "Filter Group", "FilterGroup", 17, 0x2009, "Filters",
     "1"},
};

// Every setting such a condition keeps: its descriptor's and Source and SourceName.
std::vector<std::string> Settings(IUnknown* object) {
    // Source stays the first entry, because EachClassStartsWithItsConstants reads it by index 0.
    // As in FilterSettings, an object without the interface gives an empty list after a recorded
    // failure.
    ComPtr<IKVBCondition> condition;
    EXPECT_EQ(QueryInterfaceTo(object, condition), S_OK);
    if (!condition)
        return {};
    ComPtr<IKVBComponent> d;
    condition->get_Component(d.ReleaseAndGetAddressOf());
    LONG source = -1;
    condition->get_Source(&source);
    vlm::Bstr sourceName;
    condition->get_SourceName(sourceName.ReleaseAndGetAddressOf());
    using C = IKVBComponent;
    std::vector<std::string> settings{"Source=" + std::to_string(source),
                                      "SourceName=" + AnsiOf(sourceName.Get())};
    for (auto get : {&C::get_RenderTitle, &C::get_ScriptName, &C::get_InternalScriptName})
        settings.push_back(DescriptorText(d.Get(), get));
    for (auto get : {&C::get_Category, &C::get_Safe, &C::get_IsSafeable, &C::get_Flags})
        settings.push_back(std::to_string(DescriptorNumber(d.Get(), get)));
    return settings;
}

class GroupAndResultConditions : public FilterFixture {
protected:
    // A condition of the class whose descriptor has name as ScriptName and flags as Flags.
    static ComPtr<IKVBCondition> Named(REFCLSID clsid, const char16_t* name, LONG flags = 0) {
        ComPtr<IKVBCondition> condition = Create<IKVBCondition>(clsid);
        // The descriptor belongs to the condition, so what is set through this pointer is what the
        // condition later reads when it generates script or is saved.
        ComPtr<IKVBComponent> d = DescriptorOf(condition.Get());
        d->put_ScriptName(vlm::Bstr(name).Get());
        d->put_Flags(flags);
        return condition;
    }
    static ComPtr<ScriptTestEngine> Generate(IKVBCondition* condition, HRESULT expected = S_OK,
                                             HRESULT itemResult = S_OK) {
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(condition, ui), S_OK);
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        // Has to be set before GenerateScript runs, since it is the answer the engine gives when
        // the condition registers itself. It is separate from expected, the result wanted from
        // GenerateScript: a test may have the engine refuse and still expect S_OK.
        engine->itemResult = itemResult;
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0x1000000), expected);
        return engine;
    }

    ScopedClass resultClass = ScopedClass::Of<CKVBResultCondition>(CLSID_KVBResultCondition);
    ScopedClass groupClass = ScopedClass::Of<CKVBFilterCondition>(CLSID_KVBFilterCondition);
};

TEST_F(GroupAndResultConditions, EachClassStartsWithItsConstants) {
    for (const ConditionCase& c : kConditions) {
        SCOPED_TRACE(c.coclass);
        ComPtr<IKVBCondition> condition = Create<IKVBCondition>(c.clsid);
        // Fatal, because the next lines query the pointer for its descriptor and would dereference
        // null.
        ASSERT_TRUE(condition);
        ComPtr<IKVBComponent> d = DescriptorOf(condition.Get());
        EXPECT_EQ(DescriptorText(d.Get(), &IKVBComponent::get_RenderTitle), c.title);
        EXPECT_EQ(DescriptorText(d.Get(), &IKVBComponent::get_InternalScriptName), c.internalName);
        EXPECT_EQ(DescriptorText(d.Get(), &IKVBComponent::get_ScriptName), "")
            << "not the condition's to set";
        EXPECT_EQ(DescriptorNumber(d.Get(), &IKVBComponent::get_Category), c.category);
        EXPECT_EQ(DescriptorNumber(d.Get(), &IKVBComponent::get_Flags), 0) << "Succeeded, or AND";
        EXPECT_EQ(DescriptorNumber(d.Get(), &IKVBComponent::get_Safe), 1);
        EXPECT_EQ(DescriptorNumber(d.Get(), &IKVBComponent::get_IsSafeable), 0);
        EXPECT_EQ(Settings(condition.Get())[0], "Source=0");
        vlm::Bstr sourceName;
        EXPECT_EQ(condition->get_SourceName(sourceName.ReleaseAndGetAddressOf()), S_OK);
        // SysStringLen returns 0 for a null BSTR as well, so the length check below could not tell
        // null from an empty string. The pointer has to be checked first.
        ASSERT_NE(sourceName.Get(), nullptr) << "an empty string, not null";
        EXPECT_EQ(SysStringLen(sourceName.Get()), 0u);

        ComPtr<IDispatch> main;
        ASSERT_EQ(QueryInterfaceTo(condition.Get(), main), S_OK);
        // An object may inherit IDispatch along more than one path. Comparing the pointers shows
        // that a caller asking for plain IDispatch reaches the condition's methods and not those
        // of another interface.
        EXPECT_EQ(main.Get(), static_cast<IDispatch*>(condition.Get())) << "IDispatch is the condition";
        // Null arguments are enough here, as both methods answer E_NOTIMPL whatever they are
        // given.
        EXPECT_EQ(condition->Check2(nullptr, nullptr), E_NOTIMPL);
        EXPECT_EQ(condition->AddVariable(nullptr, nullptr, nullptr), E_NOTIMPL);

        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(condition.Get(), ui), S_OK);
        LONG commandId = 0;
        EXPECT_EQ(ui->GetCommandId(&commandId), S_OK);
        EXPECT_EQ(commandId, c.commandId);
        vlm::Bstr help;
        EXPECT_EQ(ui->GetHelpPath(help.ReleaseAndGetAddressOf()), S_OK);
        // For the filter group this is "vlm.chm::/html/FilterGroup.htm".
        EXPECT_EQ(AnsiOf(help.Get()), std::string("vlm.chm::/html/") + c.internalName + ".htm");
        EXPECT_EQ(ui->Close(), E_NOTIMPL);
        EXPECT_EQ(ClassOf(condition.Get()), c.clsid);
    }
}

// The result condition's Check changes nothing; the group's holds for any value.
TEST_F(GroupAndResultConditions, CheckLeavesTheResultAloneOrAlwaysHolds) {
    ComPtr<IKVBCondition> result = Create<IKVBCondition>(CLSID_KVBResultCondition);
    ComPtr<IKVBCondition> group = Create<IKVBCondition>(CLSID_KVBFilterCondition);
    // An empty variant, a text, a nonzero number and zero: the group has to hold even for values
    // that a script would take as false.
    const vlm::Variant values[] = {vlm::Variant(), vlm::Variant(u"text"), vlm::Variant(7), vlm::Variant(0)};
    for (const vlm::Variant& value : values) {
        SCOPED_TRACE(value->vt);
        // 42 is neither 0 nor 1, so a write of either result by Check would show. The group's
        // variable below starts at 0 for the same reason: the 1 can only come from Check.
        LONG untouched = 42;
        EXPECT_EQ(result->Check(*value, &untouched), S_OK);
        EXPECT_EQ(untouched, 42);
        LONG hit = 0;
        EXPECT_EQ(group->Check(*value, &hit), S_OK);
        EXPECT_EQ(hit, 1);
        // The result pointer is optional for both classes: null is accepted and the call still
        // succeeds.
        EXPECT_EQ(group->Check(*value, nullptr), S_OK);
        EXPECT_EQ(result->Check(*value, nullptr), S_OK);
    }
}

TEST_F(GroupAndResultConditions, ResultFragmentNegatesRetvalOnlyForFailed) {
    const struct {
        // Only the low four bits choose the criterion, and only the value 1 negates. 0x11 & 15 is
        // 1 and 0x80000001 & 15 is 1, so both give !Retval; 2 and 15 are not 1 and give plain
        // Retval, just as 0 does. The cast is needed because 0x80000001 does not fit a signed LONG
        // without narrowing.
        LONG flags;
        const char* fragment;
    } cases[] = {
        {0, "var R_1_Retval = Retval;"},     {1, "var R_1_Retval = !Retval;"},
        {0x11, "var R_1_Retval = !Retval;"}, {2, "var R_1_Retval = Retval;"},
        {15, "var R_1_Retval = Retval;"},    {static_cast<LONG>(0x80000001), "var R_1_Retval = !Retval;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        ComPtr<IKVBCondition> condition = Named(CLSID_KVBResultCondition, u"R_1", c.flags);
        ComPtr<ScriptTestEngine> engine = Generate(condition.Get());
        // The whole call list is compared, so the order counts too: first the code that declares
        // the variable, named from ScriptName plus "_Retval", then the registration of the item
        // under the plain ScriptName.
        EXPECT_EQ(engine->calls, (std::vector<std::string>{std::string("Code|") + c.fragment, "Item|R_1|6"}));
        ASSERT_EQ(engine->items.size(), 1u);
        ComPtr<IKVBCondition> item;
        ASSERT_EQ(QueryInterfaceTo(engine->items[0].Get(), item), S_OK);
        EXPECT_EQ(item.Get(), condition.Get()) << "the condition's own IKVBCondition";
    }
}

TEST_F(GroupAndResultConditions, GroupRegistersItselfAndWritesNoCode) {
    // Flags 2 selects OR. A nonzero operation is used to show that the choice adds no code of the
    // group's own; the single call expected is the registration.
    ComPtr<IKVBCondition> group = Named(CLSID_KVBFilterCondition, u"G", 2);
    ComPtr<ScriptTestEngine> engine = Generate(group.Get());
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"Item|G|6"}));
    ASSERT_EQ(engine->items.size(), 1u);
    ComPtr<IKVBCondition> item;
    ASSERT_EQ(QueryInterfaceTo(engine->items[0].Get(), item), S_OK);
    EXPECT_EQ(item.Get(), group.Get());
}

// Neither answers the engine's refusal to register it; neither writes anything without an engine; a
// script name that is not a plain identifier never reaches the result condition's code.
TEST_F(GroupAndResultConditions, RegistrationFailuresAndBadNamesGiveNoBrokenScript) {
    for (REFCLSID clsid : {CLSID_KVBResultCondition, CLSID_KVBFilterCondition}) {
        ComPtr<IKVBCondition> condition = Named(clsid, u"C");
        ComPtr<ScriptTestEngine> engine = Generate(condition.Get(), S_OK, E_FAIL);
        // Looks only at the last call because the two classes differ before it: the result
        // condition has written its code line by then, the group nothing. Generate has already
        // checked that GenerateScript returns S_OK although the engine answered E_FAIL.
        EXPECT_EQ(engine->calls.back(), "Item|C|6");
        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(condition.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(nullptr, 0), E_POINTER);
    }
    // An empty name, a quote, a leading digit, two names that would smuggle in further statements,
    // and letters outside ASCII. For each of them GenerateScript still returns S_OK, but the
    // engine gets neither code nor item.
    for (const char16_t* name : {u"", u"a\"b", u"1st", u"R; evil()", u"x=1;var y", u"\u00e9t\u00e9"}) {
        SCOPED_TRACE(AnsiOf(vlm::Bstr(name).Get()));
        // The condition is a temporary that lives until the end of this full expression, so the
        // raw pointer stays valid for the whole of Generate.
        ComPtr<ScriptTestEngine> engine = Generate(Named(CLSID_KVBResultCondition, name, 1).Get());
        EXPECT_TRUE(engine->calls.empty());
    }
}

TEST_F(GroupAndResultConditions, SettingsSurviveBothStreamFormsAndCloning) {
    for (const ConditionCase& c : kConditions) {
        SCOPED_TRACE(c.coclass);
        // Each value differs from its default, so a setting that is dropped on the way cannot pass
        // unnoticed. 0x13 has a bit above the low four, which shows that the whole flag word is
        // kept and not just the criterion or operation. The name below holds both kinds of quote,
        // which the text form must carry through unchanged.
        ComPtr<IKVBCondition> condition = Named(c.clsid, u"K7", 0x13);
        condition->put_Source(5);
        condition->put_SourceName(vlm::Bstr(u"X-Kept's \"name\"").Get());
        // Taken once, before the first save, so that all three copies are compared with the same
        // list and a save that altered the condition could not hide it.
        const std::vector<std::string> settings = Settings(condition.Get());

        std::string saved;
        ComPtr<IUnknown> loaded;
        // The helper reports through fatal assertions, which end only the helper itself. The
        // wrapper ends this test as well, before the object it was to fill in is used.
        ASSERT_NO_FATAL_FAILURE(SaveAndReadText(condition.Get(), c.clsid, saved, loaded));
        EXPECT_EQ(Settings(loaded.Get()), settings) << saved;

        ComPtr<IUnknown> read;
        ASSERT_NO_FATAL_FAILURE(SaveAndReadBinary(condition.Get(), read));
        EXPECT_EQ(Settings(read.Get()), settings);
        EXPECT_EQ(ClassOf(read.Get()), c.clsid);

        ComPtr<IUnknown> clone;
        ASSERT_NO_FATAL_FAILURE(CloneThrough(condition.Get(), clone));
        EXPECT_EQ(Settings(clone.Get()), settings);
        // Equal settings would also result from a clone that shares the descriptor, and then an
        // edit of one condition would change the other. Only the pointers tell the two cases
        // apart.
        EXPECT_NE(DescriptorOf(clone.Get()).Get(), DescriptorOf(condition.Get()).Get())
            << "a copy of the descriptor, not the same one";
        EXPECT_EQ(ClassOf(clone.Get()), c.clsid);
    }
}

// Each page's help topic and its control help ids: 0x80000000 + (dialog << 16) + control.
TEST(GroupAndResultPages, HelpTopicsAndControlHelpIds) {
    // The page object is only constructed, with no window created, since both calls answer without
    // one.
    CKVBResultConditionConfigDialog result;
    EXPECT_STREQ(result.GetHelpPage(), "html/ResultCondition.htm");
    const DWORD* ids = result.GetHelpIdMap();
    // The map is a list of pairs, control id then help id, ended by a pair of zeros. Control 383
    // is 0x17F and the dialog is 0x101, so its help id is 0x80000000 + 0x1010000 + 0x17F =
    // 0x8101017F. Exactly six values are read: a page that gains a control needs a larger count
    // here along with the new pair.
    EXPECT_EQ(std::vector<DWORD>(ids, ids + 6), (std::vector<DWORD>{383, 0x8101017F, 382, 0x8101017E, 0, 0}));
    CKVBFilterConditionConfig group;
    EXPECT_STREQ(group.GetHelpPage(), "html/FilterGroup.htm");
    ids = group.GetHelpIdMap();
    // Here the dialog is 0x428 and control 709 is 0x2C5, which gives 0x80000000 + 0x4280000 +
    // 0x2C5 = 0x842802C5.
    EXPECT_EQ(std::vector<DWORD>(ids, ids + 6), (std::vector<DWORD>{709, 0x842802C5, 676, 0x842802A4, 0, 0}));
}

// The library as DllRegisterServer writes it into a temporary home.
TEST(GroupAndResultRegistration, EachClassIsRegisteredAndListedUnderItsCategory) {
    // Has to exist before the library is called, so that the registration lands in it, and to stay
    // in scope until the last registry read. This test does without the fixture because it checks
    // the built library, not the classes served in-process.
    vlm::testing::TempHome home;
    // Fatal, because after a failed registration the registry reads below would only add failures
    // that follow from this one.
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    using vlm::testing::ReadRegistryString;
    for (const ConditionCase& c : kConditions) {
        SCOPED_TRACE(c.coclass);
        ExpectClassRegistered(c.clsid, c.coclass, false);
        // The key holds the category's own value, and each class is listed in it as a value named
        // after internalName with the CLSID as its data. The filter group is thus the value
        // FilterGroup under Components\Filters.
        const std::string category = std::string("Software\\Orvane\\Velmora\\Components\\") + c.listedUnder;
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, category, ""), c.categoryValue);
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, category, c.internalName),
                  vlm::GuidToString(c.clsid));
    }
}

} // namespace
