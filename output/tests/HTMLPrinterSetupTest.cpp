// The HTML Printer without a renderer: its descriptor, fragment and identity, its stored page-setup
// values, and the swap of the user's page-setup key around a print (reading stops at a value too long for
// the key's buffers; what the key did not hold before is removed afterwards; a missing key is made for the
// print only).
#include "output/HTMLPrinter.h"
// OutputTestSupport.h takes put_CustomProperty from its includer.
#include "framework/persistence/CustomProperty.h"

#include "OutputTestSupport.h"
#include "platform/print/PageSetup.h"
#include "platform/win32/Registry.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace html_printer_setup_test {

// Tests a script-generating component and the exchange of registry values around a print. Free
// helpers create the per-user key, plant a number in it, probe for a single name and read its
// values back as a map, while the fixture supplies the printer and its descriptor. The script
// tests set descriptor properties and collect the engine calls; the swap tests build a
// KVBPageSetupSwap, look at the key, then call Restore and look again. Tests of the key depend on
// starting without one, and whatever a swap must preserve has to be written before it is
// constructed.
void CreatePageSetupKey() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, vlm::print::kPageSetupKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Opens the key without creating it, so CreatePageSetupKey must have run first. A failed ASSERT in
// a void helper leaves just the helper; the calling test goes on.
void SetDword(const char* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, vlm::print::kPageSetupKey, 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

bool KeyHolds(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, vlm::print::kPageSetupKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    // With no data buffer the query asks for the size alone, so a value of any type or length
    // counts as held. That is how a test can see the DWORD that KeyValues leaves out.
    const bool held = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return held;
}

// Starts from an empty map, so nothing from an earlier reading can hide a value that has gone from
// the key.
KVBPageSetupMap KeyValues() {
    KVBPageSetupMap values;
    KVBReadPageSetupKey(values);
    return values;
}

class HTMLPrinterSetupTest : public OutputFixture {
protected:
    HTMLPrinterSetupTest() {
        printer = Create<IKVBProcessor>(CLSID_KVBHTMLPrinter);
        descriptor = DescriptorOf(printer.Get());
        descriptor->put_ScriptName(Text("HTMLPrinter1").Get());
    }
    // Each call uses a new engine, so the returned list holds one generation alone and can be
    // indexed from 0. The checks are EXPECT because gtest's ASSERT macros need a function
    // returning void.
    std::vector<std::string> Generate() {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        ComPtr<IKVBUserInterface> ui;
        EXPECT_EQ(QueryInterfaceTo(printer.Get(), ui), S_OK);
        EXPECT_EQ(ui->GenerateScript(engine.Get(), 0), S_OK);
        return engine->calls;
    }
    ComPtr<IKVBPropertyArray> Properties() {
        ComPtr<IKVBPropertyArray> properties;
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        return properties;
    }

    // Declared ahead of the pointers: it is ready before the constructor body calls Create, and is
    // destroyed only after both pointers have been released.
    ScopedClass printerClass = ScopedClass::Of<CKVBHTMLPrinter>(CLSID_KVBHTMLPrinter);
    ComPtr<IKVBProcessor> printer;
    ComPtr<IKVBComponent> descriptor;
};

TEST_F(HTMLPrinterSetupTest, DescriptorFragmentAndIdentity) {
    // The starting values differ from the expected 4, 0 and 1, so a getter that leaves its
    // argument untouched makes the test fail.
    LONG category = 0, safe = -1, safeable = 0;
    descriptor->get_Category(&category);
    descriptor->get_Safe(&safe);
    descriptor->get_IsSafeable(&safeable);
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_RenderTitle), "HTML Printer");
    EXPECT_EQ(KVBDescriptorText(descriptor.Get(), &IKVBComponent::get_InternalScriptName), "HTMLPrinter");
    EXPECT_EQ(category, 4);
    EXPECT_EQ(safe, 0);
    EXPECT_EQ(safeable, 1);
    ComPtr<IKVBUserInterface> ui;
    ASSERT_EQ(QueryInterfaceTo(printer.Get(), ui), S_OK);
    LONG command = 0;
    ui->GetCommandId(&command);
    EXPECT_EQ(command, 0x2215);
    vlm::Bstr help;
    ui->GetHelpPath(help.ReleaseAndGetAddressOf());
    EXPECT_EQ(DebuggerTestText(help.Get()), "vlm.chm::/html/HTMLPrinter.htm");

    // Name stands twice in the template but is passed to the engine once, and the variables come
    // in order of first appearance: Name, then Order.
    printer->put_CustomString(Text("<p><%Name%> <%Order%> <%Name%></p>").Get());
    EXPECT_EQ(Generate(), (std::vector<std::string>{"Variable2|HTMLPrinter1|Name|Name|(null)",
                                                    "Variable2|HTMLPrinter1|Order|Order|(null)",
                                                    "Code|HTMLPrinter1.Execute();", "Item|HTMLPrinter1|6"}));
    // Two variables come first, so the code line is entry 2. The template set above is still in
    // force; only the flag changes, and with it the call gains its assignment to Retval.
    descriptor->put_Safe(1);
    EXPECT_EQ(Generate()[2], "Code|Retval = HTMLPrinter1.Execute();");
}

TEST_F(HTMLPrinterSetupTest, StoredValuesAreNumberedFromOneAndALaterEqualNameWins) {
    // The count bounds the reading: parameters 1 to 3 are read in turn, so header is first "first"
    // and then replaced by "last", leaving two map entries from three pairs.
    put_CustomProperty(Properties().Get(), "ParametersCount", vlm::Variant(static_cast<LONG>(3)).Get());
    PutCustom(descriptor.Get(), "Parameter1Name", "header");
    PutCustom(descriptor.Get(), "Parameter1Value", "first");
    PutCustom(descriptor.Get(), "Parameter2Name", "footer");
    PutCustom(descriptor.Get(), "Parameter2Value", "f");
    PutCustom(descriptor.Get(), "Parameter3Name", "header");
    PutCustom(descriptor.Get(), "Parameter3Value", "last");
    EXPECT_EQ(KVBReadPageSetupParameters(Properties().Get()),
              (KVBPageSetupMap{{"footer", "f"}, {"header", "last"}}));
    // Two names that resemble the stored ones but carry no number. Rewriting has to leave them
    // alone while it drops the leftover Parameter2 and Parameter3 pairs.
    PutCustom(descriptor.Get(), "Parameters", "not ours");
    PutCustom(descriptor.Get(), "ParameterXName", "not ours");
    KVBWritePageSetupParameters(Properties().Get(), {{"margin_top", "1"}});
    LONG size = 0;
    Properties()->get_Size(&size);
    std::vector<std::string> names;
    for (LONG i = 0; i < size; ++i) {
        vlm::Bstr name;
        Properties()->get_ItemName(i, name.ReleaseAndGetAddressOf());
        names.push_back(DebuggerTestText(name.Get()));
    }
    // Sorting makes the check independent of the array's order. By character code, 'X' comes
    // before 's', hence ParameterXName ahead of Parameters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Parameter1Name", "Parameter1Value", "ParameterXName",
                                               "Parameters", "ParametersCount"}));
}

TEST_F(HTMLPrinterSetupTest, TheSwapGivesTheUsersKeyBackAsItWas) {
    CreatePageSetupKey();
    KVBWritePageSetupKey({{"header", "USER"}, {"margin_top", "0.75"}});
    SetDword("binary", 7);
    // Covers the three cases of a swap: header is in both the key and the map, footer only in the
    // map, and margin_top only in the key, where it stays visible during the print.
    KVBPageSetupMap values{{"header", "STORED"}, {"footer", "STORED"}};
    KVBPageSetupSwap swap(values);
    EXPECT_EQ(KeyValues(),
              (KVBPageSetupMap{{"footer", "STORED"}, {"header", "STORED"}, {"margin_top", "0.75"}}));
    // Something (a dialog) writes a value of its own meanwhile.
    KVBWritePageSetupKey({{"font", "font-size: 8pt"}});
    // Restore also reports back through its argument: the map receives what the key held just
    // before the restoring, so font, written meanwhile, is kept for the caller although it leaves
    // the key.
    swap.Restore(values);
    EXPECT_EQ(
        values,
        (KVBPageSetupMap{
            {"font", "font-size: 8pt"}, {"footer", "STORED"}, {"header", "STORED"}, {"margin_top", "0.75"}}));
    EXPECT_EQ(KeyValues(), (KVBPageSetupMap{{"header", "USER"}, {"margin_top", "0.75"}}));
    EXPECT_TRUE(KeyHolds("binary"));
    EXPECT_FALSE(KeyHolds("footer"));
    EXPECT_FALSE(KeyHolds("font"));
}

// A home without the key: the stored values are in force for the print, and the key is gone afterwards.
TEST_F(HTMLPrinterSetupTest, AMissingKeyIsMadeForThePrintOnly) {
    HKEY key = nullptr;
    // Even the parent key is absent here, so the swap has to create several levels and later
    // remove each one it made.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    KVBPageSetupMap values{{"header", "STORED"}, {"margin_top", "0.2"}};
    KVBPageSetupSwap swap(values);
    EXPECT_EQ(KeyValues(), values);
    KVBWritePageSetupKey({{"font", "font-size: 8pt"}});
    swap.Restore(values);
    EXPECT_EQ(values,
              (KVBPageSetupMap{{"font", "font-size: 8pt"}, {"header", "STORED"}, {"margin_top", "0.2"}}));
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);

    // Keys above it that the user had stay.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Second round with the parent present: only the levels below it are made and removed, so the
    // parent opens afterwards and the page-setup key does not.
    KVBPageSetupSwap again(values);
    again.Restore(values);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, vlm::print::kPageSetupKey, 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(HTMLPrinterSetupTest, AValueTooLongForTheBuffersEndsTheReading) {
    CreatePageSetupKey();
    KVBWritePageSetupKey({{"a", "1"}});
    // The values are written one call at a time, in the order a, long, z. At 261 characters the
    // middle one stops the reading, so z is missed although it is short.
    KVBWritePageSetupKey({{"long", std::string(261, 'x')}});
    KVBWritePageSetupKey({{"z", "2"}});
    EXPECT_EQ(KeyValues(), (KVBPageSetupMap{{"a", "1"}}));
    // One character fewer fits: 260 is the longest value read, and all three entries come back.
    KVBWritePageSetupKey({{"long", std::string(260, 'x')}});
    EXPECT_EQ(KeyValues().size(), 3u);
}

} // namespace html_printer_setup_test
