// The five line filters as classes: their constants, script fragments, persistence, cloning and
// their registration by the built components library.
#include "filters/tests/FilterTestSupport.h"
#include "filters/tests/RegistrationSupport.h"
#include "filters/tests/RoundTripSupport.h"
#include "framework/tests/LibraryEntry.h"
#include "framework/tests/RegistryValues.h"
#include "framework/tests/ScriptTestEngine.h"
#include "platform/com/Guid.h"
#include "platform/testing/TempHome.h"

namespace {

// One row per filter class, shared by all the tests below, so a new row is put through creation,
// script, persistence and registration alike.
struct LineFilterCase {
    CLSID clsid;
    const char* coclass;
    const char* title;
    const char* internalName;
    // The Flags value a new instance starts with; it lies in the low bits, which leaves the higher
    // option bits free to be combined with it.
    LONG field;
    // Member of the script's message object that the generated call passes to Check.
    const char* property;
    LONG commandId;
    // Whether the class keeps its "Programmable" key after registration.
    bool programmable;
};

const LineFilterCase kLineFilters[] = {
    {CLSID_KVBSubjectFilter, "KVBSubjectFilter", "Subject Filter", "SubjectFilter", 0, "Subject", 0x2000,
     false},
    {CLSID_KVBEmailFilter, "KVBEmailFilter", "Sender Email Filter", "SenderEmailFilter", 2, "SenderEmail",
     0x2002, false},
    {CLSID_KVBSenderNameFilter, "KVBSenderNameFilter", "Sender Name Filter", "SenderNameFilter", 3,
     "SenderName", 0x2001, true},
    {CLSID_KVBRecipientEmailFilter, "KVBRecipientEmailFilter", "Recipient Email Filter",
     "RecipientEmailFilter", 4, "RecipientEmail", 0x2005, true},
    {CLSID_KVBRecipientNameFilter, "KVBRecipientNameFilter", "Recipient Name Filter", "RecipientNameFilter",
     5, "RecipientName", 0x2004, true},
};

class LineFilters : public FilterFixture {};

// Reads a fresh instance before anything is set on it, so the values come from the class itself;
// the scoped trace names the class in a failure.
TEST_F(LineFilters, EachClassStartsWithItsConstants) {
    for (const LineFilterCase& c : kLineFilters) {
        SCOPED_TRACE(c.coclass);
        ComPtr<IKVBFilter> filter = Create<IKVBFilter>(c.clsid);
        ASSERT_TRUE(filter);
        ComPtr<IKVBComponent> d = DescriptorOf(filter.Get());
        EXPECT_EQ(DescriptorText(d.Get(), &IKVBComponent::get_RenderTitle), c.title);
        EXPECT_EQ(DescriptorText(d.Get(), &IKVBComponent::get_InternalScriptName), c.internalName);
        EXPECT_EQ(DescriptorNumber(d.Get(), &IKVBComponent::get_Flags), c.field);
        EXPECT_EQ(DescriptorNumber(d.Get(), &IKVBComponent::get_Category), 1);
        EXPECT_EQ(DescriptorNumber(d.Get(), &IKVBComponent::get_Safe), 1);
        EXPECT_EQ(DescriptorNumber(d.Get(), &IKVBComponent::get_IsSafeable), 0);
        EXPECT_EQ(DescriptorText(d.Get(), &IKVBComponent::get_ScriptName), "") << "not the filter's to set";
        EXPECT_EQ(DescriptorText(d.Get(), &IKVBComponent::get_String), "");
        vlm::Variant word;
        // The lookup itself must fail here, which tells a property that does not exist yet from
        // one that holds zero.
        EXPECT_TRUE(
            FAILED(PropertiesOf(d.Get())->get_ItemByName(vlm::Bstr(u"RegexpFlags").Get(), word.Get())))
            << "RegexpFlags waits for its first reading";
        vlm::Bstr custom;
        EXPECT_EQ(filter->get_CustomString(custom.ReleaseAndGetAddressOf()), S_OK);
        // SysStringLen also returns 0 for a null BSTR, so the length check alone could not tell
        // null from empty.
        ASSERT_NE(custom.Get(), nullptr) << "an empty string, not null";
        EXPECT_EQ(SysStringLen(custom.Get()), 0u);

        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(filter.Get(), ui), S_OK);
        LONG commandId = 0;
        EXPECT_EQ(ui->GetCommandId(&commandId), S_OK);
        EXPECT_EQ(commandId, c.commandId);
        vlm::Bstr help;
        EXPECT_EQ(ui->GetHelpPath(help.ReleaseAndGetAddressOf()), S_OK);
        // The topic is named after the internal name, not the class: KVBEmailFilter gives
        // vlm.chm::/html/SenderEmailFilter.htm.
        EXPECT_EQ(AnsiOf(help.Get()), std::string("vlm.chm::/html/") + c.internalName + ".htm");
        EXPECT_EQ(ui->Close(), E_NOTIMPL);
        EXPECT_EQ(ClassOf(filter.Get()), c.clsid);
    }
}

TEST_F(LineFilters, EachFragmentPassesItsFieldAndRegistersTheFilterUnderItsScriptName) {
    for (const LineFilterCase& c : kLineFilters) {
        SCOPED_TRACE(c.coclass);
        ComPtr<IKVBFilter> filter = Create<IKVBFilter>(c.clsid);
        ComPtr<IKVBComponent> d = DescriptorOf(filter.Get());
        d->put_ScriptName(vlm::Bstr(u"Filter_7").Get());
        // The field number bits do not choose the field.
        d->put_Flags(0xF);
        ComPtr<IKVBUserInterface> ui;
        ASSERT_EQ(QueryInterfaceTo(filter.Get(), ui), S_OK);
        // A new engine for each class starts with no recorded calls, which the comparison with the
        // complete list below depends on.
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0x1000000), S_OK);
        // The order counts as well: the code line comes before the item's registration. With the
        // Subject row the code reads Retval = Filter_7.Check($_vlm_globals, message.Subject); and
        // the item carries the same name, Filter_7, so the script can reach the object.
        const std::vector<std::string> calls = {"Code|Retval = Filter_7.Check($_vlm_globals, message." +
                                                    std::string(c.property) + ");",
                                                "Item|Filter_7|6"};
        EXPECT_EQ(engine->calls, calls);
        // Fatal, because items[0] is read next.
        ASSERT_EQ(engine->items.size(), 1u);
        ComPtr<IKVBFilter> item;
        ASSERT_EQ(QueryInterfaceTo(engine->items[0].Get(), item), S_OK);
        EXPECT_EQ(item.Get(), filter.Get()) << "the filter's own IKVBFilter";

        // Makes the test engine refuse the item; GenerateScript must hand that failure back
        // instead of reporting success.
        engine->itemResult = E_FAIL;
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), E_FAIL) << "the registration's result";
        EXPECT_EQ(ui->GenerateScript(nullptr, 0), E_POINTER);
    }
}

TEST_F(LineFilters, SettingsSurviveBothStreamFormsAndCloning) {
    for (const LineFilterCase& c : kLineFilters) {
        SCOPED_TRACE(c.coclass);
        ComPtr<IKVBFilter> filter = Create<IKVBFilter>(c.clsid);
        ComPtr<IKVBComponent> d = DescriptorOf(filter.Get());
        d->put_ScriptName(vlm::Bstr(u"F3").Get());
        // The apostrophe and the line break are hard cases for the text form, which puts strings
        // in single quotes on a line; the placeholder must come back unexpanded.
        d->put_String(vlm::Bstr(u"it's <%Customer%>\r\nnext line").Get());
        // The option bits and the field do not overlap, so the OR keeps both: field 5 gives 0x2C5.
        d->put_Flags(0x2C0 | c.field);
        // Adds the custom property a new filter lacks, so the copies must carry it too.
        PropertiesOf(d.Get())->put_ItemByName(vlm::Bstr(u"RegexpFlags").Get(), *vlm::Variant(0x21000000));
        filter->put_CustomString(vlm::Bstr(u"kept").Get());
        const std::vector<std::string> settings = FilterSettings(filter.Get());
        // Guards the comparisons below: if the settings came back empty, a copy with none would
        // equal them and prove nothing.
        ASSERT_EQ(settings.size(), 10u);

        std::string saved;
        ComPtr<IUnknown> loaded;
        // A fatal failure inside a helper leaves only that helper; the wrapper ends the test too,
        // before loaded is used while still null.
        ASSERT_NO_FATAL_FAILURE(SaveAndReadText(filter.Get(), c.clsid, saved, loaded));
        EXPECT_EQ(FilterSettings(loaded.Get()), settings) << saved;

        ComPtr<IUnknown> read;
        ASSERT_NO_FATAL_FAILURE(SaveAndReadBinary(filter.Get(), read));
        EXPECT_EQ(FilterSettings(read.Get()), settings);

        ComPtr<IUnknown> clone;
        ASSERT_NO_FATAL_FAILURE(CloneThrough(filter.Get(), clone));
        EXPECT_EQ(FilterSettings(clone.Get()), settings);
        ComPtr<IKVBComponent> cloneDescriptor = DescriptorOf(clone.Get());
        // Equal settings would also result from sharing one descriptor, and a later change to the
        // clone would then alter the original. Comparing addresses is sound because d keeps the
        // original alive.
        EXPECT_NE(cloneDescriptor.Get(), d.Get()) << "a copy of the descriptor, not the same one";
        EXPECT_EQ(ClassOf(clone.Get()), c.clsid);
    }
}

// The library as DllRegisterServer writes it into a temporary home.
TEST(LineFilterRegistration, EachClassIsRegisteredAndListedUnderFilters) {
    // Declared before the library entry is called and kept to the end of the test, since the
    // registry reads below look at what was written into this home.
    vlm::testing::TempHome home;
    ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
    using vlm::testing::ReadRegistryString;
    using vlm::testing::RegistryKeyExists;
    const HKEY hkcr = HKEY_CLASSES_ROOT;
    const std::string filters = "Software\\Orvane\\Velmora\\Components\\Filters";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, filters, ""), "1");
    for (const LineFilterCase& c : kLineFilters) {
        SCOPED_TRACE(c.coclass);
        ExpectClassRegistered(c.clsid, c.coclass, c.programmable);
        // The value's name is the internal name and its data the class identifier, so
        // KVBEmailFilter is listed as SenderEmailFilter.
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, filters, c.internalName),
                  vlm::GuidToString(c.clsid));
    }
    // Classes that do not say otherwise keep their "Programmable" key.
    EXPECT_TRUE(RegistryKeyExists(hkcr, "CLSID\\{7BF95EC2-32BA-444F-920B-5F8B508AAEAC}\\Programmable"));
}

} // namespace
