// The account, custom header and size filters as classes: their constants, script fragments,
// persistence, cloning, the check they share with every filter, and their registration.
#include "filters/AccountFilter.h"
#include "filters/CustomHeaderFilter.h"
#include "filters/SizeFilter.h"
#include "filters/tests/FilterTestSupport.h"
#include "filters/tests/RegistrationSupport.h"
#include "filters/tests/RoundTripSupport.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/tests/RegistryValues.h"
#include "framework/tests/ScriptTestEngine.h"
#include "platform/com/Guid.h"
#include "platform/testing/TempHome.h"

namespace {

// One row per filter class, shared by the tests of constants, persistence and registration. The
// strings are kept apart because one class can use several names: the header filter's coclass and
// help page say CustomHeaderFilter, while its internal name is HeaderFieldFilter.
struct FilterCase {
    CLSID clsid;
    const char* coclass;
    const char* title;
    // Doubles as the name of the registry value that lists the class under Filters, so changing it
    // affects both the constants test and the registration test.
    const char* internalName;
    // The stem of the page; the constants test puts "vlm.chm::/html/" before it and ".htm" after
    // it.
    const char* helpPage;
    // The Flags of a newly created filter. The persistence test ORs 0x2C0 into it, giving 0x2C8
    // for the account filter, so that a copy which fell back to its default would show.
    LONG flags;
    LONG commandId;
};

const FilterCase kFilters[] = {
    {CLSID_KVBAccountFilter, "KVBAccountFilter", "Account Filter", "AccountFilter", "AccountFilter", 8,
     0x2007},
    {CLSID_KVBCustomHeaderFilter, "KVBCustomHeaderFilter", "Header Field Filter", "HeaderFieldFilter",
     "CustomHeaderFilter", 6, 0x2003},
    {CLSID_KVBSizeFilter, "KVBSizeFilter", "Size Filter", "SizeFilter", "SizeFilter", 9, 0x2006},
};

// Holds the three filter classes for the length of one test. The tests create filters by class ID,
// change them through the filter and its descriptor, and read the outcome from the recorded engine
// calls or from the list of settings.
class SimpleFilters : public FilterFixture {
protected:
    // The filter's fragment and registration through a recording engine, and the result.
    struct Generated {
        HRESULT result;
        std::vector<std::string> calls;
    };
    // Each call gets its own engine, so the returned calls belong to this one generation even when
    // a test reuses its filter. A test that needs the engine to refuse the registration has to
    // build the engine itself, because itemResult must be set before GenerateScript runs.
    static Generated Generate(IUnknown* filter, LONG mask = 0) {
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(filter, ui), S_OK);
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        const HRESULT hr = ui->GenerateScript(engine.Get(), mask);
        return {hr, engine->calls};
    }
    // Stores the number by name in the descriptor's property array, so it works for a class that
    // has no use for the name: the persistence test puts Larger on all three filters.
    static void PutLong(IKVBComponent* d, const char16_t* name, LONG value) {
        PropertiesOf(d)->put_ItemByName(vlm::Bstr(name).Get(), *vlm::Variant(value));
    }

    ScopedClass accountClass = ScopedClass::Of<CKVBAccountFilter>(CLSID_KVBAccountFilter);
    ScopedClass headerClass = ScopedClass::Of<CKVBCustomHeaderFilter>(CLSID_KVBCustomHeaderFilter);
    ScopedClass sizeClass = ScopedClass::Of<CKVBSizeFilter>(CLSID_KVBSizeFilter);
};

TEST_F(SimpleFilters, EachClassStartsWithItsConstants) {
    for (const FilterCase& c : kFilters) {
        SCOPED_TRACE(c.coclass);
        ComPtr<IKVBFilter> filter = Create<IKVBFilter>(c.clsid);
        ASSERT_TRUE(filter);
        ComPtr<IKVBComponent> d = DescriptorOf(filter.Get());
        // Nine entries are expected here. The persistence test stores three properties and
        // therefore expects twelve, and the size fragment adds four of its own when it is
        // generated. The settings are read before anything else touches the filter, since such
        // calls can create properties.
        EXPECT_EQ(FilterSettings(filter.Get()),
                  (std::vector<std::string>{"CustomString=", c.title, "", "", c.internalName, "1", "1", "0",
                                            std::to_string(c.flags)}))
            << "no custom property before the first reading";

        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(filter.Get(), ui), S_OK);
        // Preset to a value no row expects, so a call that returned S_OK without writing its
        // result would fail the comparison.
        LONG commandId = 0;
        EXPECT_EQ(ui->GetCommandId(&commandId), S_OK);
        EXPECT_EQ(commandId, c.commandId);
        vlm::Bstr help;
        EXPECT_EQ(ui->GetHelpPath(help.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(AnsiOf(help.Get()), std::string("vlm.chm::/html/") + c.helpPage + ".htm");
        EXPECT_EQ(ui->Close(), E_NOTIMPL);
        EXPECT_EQ(ClassOf(filter.Get()), c.clsid);
        // A missing engine is answered with an error code; the filter must check the pointer
        // before it writes any code.
        EXPECT_EQ(ui->GenerateScript(nullptr, 0), E_POINTER);
    }
}

// The whole line of code is compared, so even a change of spacing shows. Three different masks
// must give the same two calls: the mask has no effect on this fragment.
TEST_F(SimpleFilters, TheAccountFragmentPassesTheAccountWithoutABlankAfterTheComma) {
    ComPtr<IKVBFilter> filter = Create<IKVBFilter>(CLSID_KVBAccountFilter);
    DescriptorOf(filter.Get())->put_ScriptName(vlm::Bstr(u"AccountFilter1").Get());
    for (const LONG mask : {0, 1, 0x1000000}) {
        const Generated g = Generate(filter.Get(), mask);
        EXPECT_EQ(g.result, S_OK);
        // The order counts: the code that calls the filter is added first, and the filter is
        // registered under its script name after it.
        EXPECT_EQ(g.calls, (std::vector<std::string>{
                               "Code|Retval = AccountFilter1.Check($_vlm_globals,message.Account);",
                               "Item|AccountFilter1|6"}));
    }
}

// The header name goes into the script as a string literal whatever it holds.
TEST_F(SimpleFilters, TheHeaderFragmentQuotesTheNameAsAScriptString) {
    const struct Case {
        const char16_t* name;
        std::string call;
    } cases[] = {
        {u"X-Spam-Flag", R"(message.Header("X-Spam-Flag")))"},
        {u"", R"(message.Header("")))"},
        {u"a\"));evil();//", R"(message.Header("a\"));evil();//")))"},
        {u"C:\\x", R"(message.Header("C:\\x")))"},
        {u"two\r\nlines", R"(message.Header("two\r\nlines")))"},
        {u"Gr\u00FC\u00DFe", R"(message.Header("Gr\u00FC\u00DFe")))"},
    };
    // One filter serves all rows, since put_CustomString replaces the previous name.
    ComPtr<IKVBFilter> filter = Create<IKVBFilter>(CLSID_KVBCustomHeaderFilter);
    DescriptorOf(filter.Get())->put_ScriptName(vlm::Bstr(u"HeaderFieldFilter1").Get());
    for (const Case& c : cases) {
        filter->put_CustomString(vlm::Bstr(c.name).Get());
        const Generated g = Generate(filter.Get(), 0x7F);
        EXPECT_EQ(g.result, S_OK);
        EXPECT_EQ(g.calls, (std::vector<std::string>{"Code|Retval = HeaderFieldFilter1.Check($_vlm_globals," +
                                                         c.call + ";",
                                                     "Item|HeaderFieldFilter1|6"}));
    }
    // A null string counts as an empty name: the fragment still asks for Header("") and does not
    // fail.
    filter->put_CustomString(nullptr);
    EXPECT_EQ(Generate(filter.Get()).calls[0],
              "Code|Retval = HeaderFieldFilter1.Check($_vlm_globals,message.Header(\"\"));");
}

// A limit takes part when its switch has a nonzero low word and the limit itself is not zero. So 5
// with switch 1 gives "Size > 5", 5 with switch 0x10000 gives nothing, and 0 with switch 1 gives
// nothing either. Two limits are joined with && as they stand, without being compared or swapped:
// 10 and 20 give "Size < 10 && Size > 20".
TEST_F(SimpleFilters, TheSizeFragmentHoldsTheEffectiveTestsUpperFirst) {
    const struct Case {
        // The last row writes the lowest LONG as -2147483647 - 1 because 2147483648 does not fit a
        // 32-bit LONG before the minus sign is applied.
        LONG larger, isLarger, smaller, isSmaller;
        std::string code; // empty: no code
    } cases[] = {
        {0, 0, 0, 0, ""},
        {5, 0, 100, 0, ""},
        {0, 1, 0, 1, ""},
        {0, 1, 100, 0, ""},
        {5, 0x10000, 100, 0x10000, ""}, // a switch counts by its low 16 bits
        {5, 1, 0, 1, "if(message.Size > 5) Retval = false;"},
        {0, 0, 100, 1, "if(message.Size < 100) Retval = false;"},
        {20, 1, 10, 1, "if(message.Size < 10 && message.Size > 20) Retval = false;"},
        {5, 0x10001, 40000, -1, "if(message.Size < 40000 && message.Size > 5) Retval = false;"},
        {-7, 1, -2147483647 - 1, 1, "if(message.Size < -2147483648 && message.Size > -7) Retval = false;"},
    };
    ComPtr<IKVBFilter> filter = Create<IKVBFilter>(CLSID_KVBSizeFilter);
    ComPtr<IKVBComponent> d = DescriptorOf(filter.Get());
    d->put_ScriptName(vlm::Bstr(u"SizeFilter1").Get());
    for (const Case& c : cases) {
        // All four values are written for each row; the filter is reused, so a value left out
        // would carry over from the row before.
        PutLong(d.Get(), u"Larger", c.larger);
        PutLong(d.Get(), u"IsLarger", c.isLarger);
        PutLong(d.Get(), u"Smaller", c.smaller);
        PutLong(d.Get(), u"IsSmaller", c.isSmaller);
        // The registration is expected even when there is no test to write; the code, if any, goes
        // in front of it.
        std::vector<std::string> calls{"Item|SizeFilter1|6"};
        if (!c.code.empty())
            calls.insert(calls.begin(), "Code|" + c.code);
        const Generated g = Generate(filter.Get());
        EXPECT_EQ(g.result, S_OK);
        EXPECT_EQ(g.calls, calls) << c.larger << "/" << c.isLarger << " " << c.smaller << "/" << c.isSmaller;
    }
}

// A new filter has neither a script name nor limits, so the one call is a registration under an
// empty name. The engine refuses it with E_FAIL and the size filter still returns S_OK, unlike the
// account and header filters in the next test.
TEST_F(SimpleFilters, TheSizeFragmentCreatesItsSettingsAndIgnoresTheRegistrationsAnswer) {
    ComPtr<IKVBFilter> filter = Create<IKVBFilter>(CLSID_KVBSizeFilter);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(filter.Get(), ui), S_OK);
    ComPtr<ScriptTestEngine> engine;
    vlm::CreateObject(engine);
    engine->itemResult = E_FAIL;
    EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"Item||6"}));
    const std::vector<std::string> settings = FilterSettings(filter.Get());
    // The four entries at the end are the properties that generating the script created, each with
    // the value 0.
    EXPECT_EQ(std::vector<std::string>(settings.end() - 4, settings.end()),
              (std::vector<std::string>{"Larger=0/3", "IsLarger=0/3", "Smaller=0/3", "IsSmaller=0/3"}));
}

TEST_F(SimpleFilters, TheAccountAndHeaderFragmentsAnswerTheRegistration) {
    for (const CLSID& clsid : {CLSID_KVBAccountFilter, CLSID_KVBCustomHeaderFilter}) {
        ComPtr<IKVBFilter> filter = Create<IKVBFilter>(clsid);
        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(filter.Get(), ui), S_OK);
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        // Set before the generation, because the engine's answer to the registration is what these
        // two filters must hand back.
        engine->itemResult = E_FAIL;
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), E_FAIL);
    }
}

// The account filter's check with its default Flags: without case, anywhere in the account's name.
TEST_F(SimpleFilters, TheAccountCheckFindsTheNameAnywhereWithoutCaseUnlessTheFlagsSayOtherwise) {
    // Each row keeps the default 8 and adds at most one more bit, so the effect of that bit can be
    // read against the plain rows: "Work" is found in "Homework" with 8, but not with 8 | 0x200,
    // which asks for the whole string.
    const struct Case {
        LONG flags;
        const char16_t* search;
        const char16_t* account;
        LONG hit;
    } cases[] = {
        {8, u"Work", u"work", 1},
        {8, u"Work", u"WORK", 1},
        {8, u"Work", u"Homework", 1},
        {8, u"Work", u"Private", 0},
        {8, u"", u"anything", 1},
        {8, u"", u"", 1},
        {8, u"<%Box%>", u"shop@example.com", 1},
        {8 | 0x200, u"Work", u"Homework", 0},
        {8 | 0x40, u"Work", u"work", 0},
        {8 | 0x100, u"W*k", u"Work", 1},
        {8 | 0x80, u"Wor.", u"Homework", 0},
    };
    ComPtr<IKVBFilter> filter = Create<IKVBFilter>(CLSID_KVBAccountFilter);
    ComPtr<IKVBComponent> d = DescriptorOf(filter.Get());
    ComPtr<IKVBGlobalVariableArray> globals = Globals({{u"Box", u"shop"}});
    for (const Case& c : cases) {
        d->put_Flags(c.flags);
        d->put_String(vlm::Bstr(c.search).Get());
        LONG hit = -1;
        EXPECT_EQ(filter->Check(globals.Get(), *vlm::Variant(c.account), &hit), S_OK);
        EXPECT_EQ(hit, c.hit) << AnsiOf(vlm::Bstr(c.search).Get()) << " in "
                              << AnsiOf(vlm::Bstr(c.account).Get());
    }
    // This check still runs with the settings of the last row. An empty VARIANT differs from an
    // empty string: the latter is a value and matches an empty search text.
    LONG hit = -1;
    EXPECT_EQ(filter->Check(globals.Get(), *vlm::Variant(), &hit), S_OK);
    EXPECT_EQ(hit, 0) << "no account at all is no hit";
}

TEST_F(SimpleFilters, SettingsSurviveBothStreamFormsAndCloning) {
    for (const FilterCase& c : kFilters) {
        SCOPED_TRACE(c.coclass);
        ComPtr<IKVBFilter> filter = Create<IKVBFilter>(c.clsid);
        ComPtr<IKVBComponent> d = DescriptorOf(filter.Get());
        d->put_ScriptName(vlm::Bstr(u"F3").Get());
        d->put_String(vlm::Bstr(u"it's <%Customer%>").Get());
        // Bits beyond the defaults, combined with text that holds an apostrophe and a placeholder,
        // and further down a name with quotes, a backslash and a line break. These are the
        // characters the text form must quote and read back unchanged.
        d->put_Flags(0x2C0 | c.flags);
        PutLong(d.Get(), u"RegexpFlags", 0x21000000);
        // Stored on all three filters, also on those whose script makes no use of it: properties
        // are saved and cloned whatever their names.
        PutLong(d.Get(), u"Larger", -5);
        PutLong(d.Get(), u"IsLarger", 1);
        filter->put_CustomString(vlm::Bstr(u"X-\"Odd\"\\Name\r\n").Get());
        const std::vector<std::string> settings = FilterSettings(filter.Get());
        // Nine fixed entries plus RegexpFlags, Larger and IsLarger. Without this count, a property
        // missing from the original would be missing from both sides of the comparisons below and
        // go unnoticed.
        ASSERT_EQ(settings.size(), 12u);

        std::string saved;
        ComPtr<IUnknown> loaded;
        // A fatal failure inside a helper returns from the helper alone; the macro ends the test
        // as well, before an empty pointer is used.
        ASSERT_NO_FATAL_FAILURE(SaveAndReadText(filter.Get(), c.clsid, saved, loaded));
        EXPECT_EQ(FilterSettings(loaded.Get()), settings) << saved;

        ComPtr<IUnknown> read;
        ASSERT_NO_FATAL_FAILURE(SaveAndReadBinary(filter.Get(), read));
        EXPECT_EQ(FilterSettings(read.Get()), settings);

        ComPtr<IUnknown> clone;
        ASSERT_NO_FATAL_FAILURE(CloneThrough(filter.Get(), clone));
        EXPECT_EQ(FilterSettings(clone.Get()), settings);
        // Equal settings would also result from sharing one descriptor, and then a change to the
        // clone would change the original.
        EXPECT_NE(DescriptorOf(clone.Get()).Get(), d.Get()) << "a copy of the descriptor, not the same one";
        EXPECT_EQ(ClassOf(clone.Get()), c.clsid);
    }
}

// The library as DllRegisterServer writes it into a temporary home.
TEST(SimpleFilterRegistration, EachClassIsRegisteredAndListedUnderFilters) {
    // The home must exist before DllRegisterServer is called, so that the registration goes into
    // it and is read back from there. The test needs no fixture, since it creates no filter.
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    using vlm::testing::ReadRegistryString;
    const std::string filters = "Software\\Orvane\\Velmora\\Components\\Filters";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, filters, ""), "1");
    for (const FilterCase& c : kFilters) {
        SCOPED_TRACE(c.coclass);
        ExpectClassRegistered(c.clsid, c.coclass, false);
        // The value's name is the internal name and its data the class ID, the pair by which a
        // filter is listed.
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, filters, c.internalName),
                  vlm::GuidToString(c.clsid));
    }
}

} // namespace
