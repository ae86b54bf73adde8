/*
 * Checks how a global variable keeps its value in the registry, in the string CurrentValue of a
 * subkey derived from its name. The helpers build a variable behind its interface, read and write
 * it there, and look at the stored string directly, so a test can compare what the object reports
 * with what the registry holds. The tests cover the escaping of names, the storing of the default
 * on a first read, and values that are missing or of another type. The last one resets an array of
 * mixed variables by kind.
 */
#include "engine/RegistryVariable.h"
#include "engine/GlobalVariableArray.h"
#include "engine/GlobalVariableKinds.h"
#include "engine/RegistryVariableKey.h"
#include "framework/tests/RegistryValues.h"
#include "framework/text/BstrText.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <set>

namespace registry_variable_test {

namespace {

const std::string kVariables = "Software\\Orvane\\Velmora\\Variables";

ComPtr<IKVBGlobalVariable> NewRegistryVariable(const std::string& name, const char16_t* defaultValue = u"") {
    // The interface pointer takes a reference of its own, so the variable outlives object when the
    // helper returns. Neither setter touches the registry: a test below finds no key until the
    // value is read.
    ComPtr<CKVBRegistryVariable> object;
    EXPECT_EQ(vlm::CreateObject(object), S_OK);
    ComPtr<IKVBGlobalVariable> variable(object.Get());
    variable->put_Name(KVBBstrText(name).Get());
    variable->put_DefaultValue(vlm::Bstr(defaultValue).Get());
    return variable;
}

std::string Value(IKVBGlobalVariable* variable) {
    vlm::Bstr text;
    EXPECT_EQ(variable->get_value(text.ReleaseAndGetAddressOf()), S_OK);
    return vlm::WideToAnsi(text.View());
}

void Put(IKVBGlobalVariable* variable, const std::string& text) {
    EXPECT_EQ(variable->put_value(KVBBstrText(text).Get()), S_OK);
}

std::optional<std::string> Stored(const std::string& keyName) {
    // Goes past the variable object, so a test can tell a stored value from one the object merely
    // reports. The result is nullopt where the key has no string CurrentValue.
    return vlm::testing::ReadRegistryString(HKEY_LOCAL_MACHINE, kVariables + "\\" + keyName, "CurrentValue");
}

TEST(RegistryVariableKey, EveryNameStaysInOneKeyOfItsOwn) {
    struct Case {
        std::string name;
        std::string key;
    };
    // Backslash, percent sign, control characters and 0x7F become a percent sign with two hex
    // digits; the slash, the blank and bytes from 0x80 up stay as they are. Escaping the percent
    // sign itself keeps names apart: a backslash gives %5C, while the literal name %5C gives
    // %255C. The empty name gives a lone %, which no other name can produce, because a real
    // percent sign turns into %25.
    const Case cases[] = {
        {"Counter", "Counter"},
        {"last_order_2", "last_order_2"},
        {"Z\xc3\xa4hler and more", "Z\xc3\xa4hler and more"},
        {"", "%"},
        {"\\", "%5C"},
        {"a\\b", "a%5Cb"},
        {"..\\..\\Classes", "..%5C..%5CClasses"},
        {"\\Counter\\", "%5CCounter%5C"},
        {"50%", "50%25"},
        {"%", "%25"},
        {"%5C", "%255C"},
        {"tab\there\nline", "tab%09here%0Aline"},
        {std::string("nul\0byte", 8), "nul%00byte"},
        {"del\x7f", "del%7F"},
        {"a/b", "a/b"},
    };
    std::set<std::string> keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KVBRegistryVariableKeyName(c.name), c.key);
        EXPECT_EQ(KVBRegistryVariableKeyPath(c.name), kVariables + "\\" + c.key);
        keys.insert(c.key);
    }
    // A set drops duplicates, so equal sizes mean that no two of these names share a key.
    EXPECT_EQ(keys.size(), std::size(cases));
}

TEST(RegistryVariable, ReadingAMissingKeyStoresTheDefault) {
    vlm::testing::TempHome home;
    ComPtr<IKVBGlobalVariable> variable = NewRegistryVariable("Counter", u"7");
    // Creating the variable and setting its name and default has stored nothing so far; the read
    // on the next line is what creates the key.
    EXPECT_FALSE(vlm::testing::RegistryKeyExists(HKEY_LOCAL_MACHINE, kVariables + "\\Counter"));
    EXPECT_EQ(Value(variable.Get()), "7");
    EXPECT_EQ(Stored("Counter"), "7");

    Put(variable.Get(), "8");
    EXPECT_EQ(Value(variable.Get()), "8");
    EXPECT_EQ(Stored("Counter"), "8");
}

TEST(RegistryVariable, TheValueLivesInTheRegistryNotInTheObject) {
    vlm::testing::TempHome home;
    ComPtr<IKVBGlobalVariable> writer = NewRegistryVariable("Invoice", u"none");
    Put(writer.Get(), "INV-0042 f\xc3\xbcr Anna");
    // Reset and Initialize leave the stored text alone, so the read after them returns what was
    // put and not the default "none".
    EXPECT_EQ(writer->Reset(), S_OK);
    EXPECT_EQ(writer->Initialize(nullptr), S_OK);
    EXPECT_EQ(Value(writer.Get()), "INV-0042 f\xc3\xbcr Anna");

    // Another object of the same name, after the hive was read again from its file.
    vlm::ResetRegistryCache();
    // The key exists by now, so this object's different default is not used.
    ComPtr<IKVBGlobalVariable> reader = NewRegistryVariable("Invoice", u"other default");
    EXPECT_EQ(Value(reader.Get()), "INV-0042 f\xc3\xbcr Anna");

    // A null BSTR is stored as an empty string. The reader, which has already read the old text
    // once, sees the change because it goes back to the registry, and the empty value does not
    // bring its default back.
    EXPECT_EQ(writer->put_value(nullptr), S_OK);
    EXPECT_EQ(Value(reader.Get()), "");
}

TEST(RegistryVariable, AKeyWithoutAStringCurrentValueReadsEmpty) {
    vlm::testing::TempHome home;
    // Three keys that exist but hold no ordinary CurrentValue: one has only another value, one
    // holds a DWORD, and one holds a string without its closing zero. The default is for a missing
    // key only, so the first two read as empty and the third gives its full text.
    vlm::testing::SetRawValue(HKEY_LOCAL_MACHINE, (kVariables + "\\Empty").c_str(), "Other", REG_SZ,
                              std::string("x\0", 2));
    vlm::testing::SetRawValue(HKEY_LOCAL_MACHINE, (kVariables + "\\Number").c_str(), "CurrentValue",
                              REG_DWORD, vlm::testing::DwordBytes(5));
    vlm::testing::SetRawValue(HKEY_LOCAL_MACHINE, (kVariables + "\\Unterminated").c_str(), "CurrentValue",
                              REG_SZ, "no terminator");
    EXPECT_EQ(Value(NewRegistryVariable("Empty", u"d").Get()), "");
    EXPECT_EQ(Value(NewRegistryVariable("Number", u"d").Get()), "");
    EXPECT_EQ(Value(NewRegistryVariable("Unterminated", u"d").Get()), "no terminator");
    // Reading an existing key without CurrentValue does not write the default "d" into it.
    EXPECT_EQ(Stored("Empty"), std::nullopt);
}

TEST(RegistryVariable, NamesThatLookLikePathsStayInsideTheirOwnKey) {
    vlm::testing::TempHome home;
    struct Case {
        std::string name;
        std::string key;
    };
    const Case cases[] = {
        {"a\\b", "a%5Cb"},
        {"..\\..\\Classes", "..%5C..%5CClasses"},
        {"", "%"},
        {"line\r\nbreak", "line%0D%0Abreak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ComPtr<IKVBGlobalVariable> variable = NewRegistryVariable(c.name, u"d");
        Put(variable.Get(), "value of " + c.key);
        EXPECT_EQ(Value(variable.Get()), "value of " + c.key);
        EXPECT_EQ(Stored(c.key), "value of " + c.key);
    }
    // These are the places the names would reach if their backslashes acted as separators. From
    // the Variables key, two steps up lead to Software\Orvane, hence the check for Classes there.
    EXPECT_FALSE(vlm::testing::RegistryKeyExists(HKEY_LOCAL_MACHINE, kVariables + "\\a"));
    EXPECT_FALSE(vlm::testing::RegistryKeyExists(HKEY_LOCAL_MACHINE, kVariables + "\\.."));
    EXPECT_FALSE(vlm::testing::RegistryKeyExists(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Classes"));
    // An empty name used as a subkey would mean the Variables key itself, so that key must have no
    // CurrentValue.
    EXPECT_EQ(vlm::testing::ReadRegistryString(HKEY_LOCAL_MACHINE, kVariables, "CurrentValue"), std::nullopt);
}

TEST(RegistryVariable, TheKeyIsTheNameAtTheFirstValueAccess) {
    vlm::testing::TempHome home;
    ComPtr<IKVBGlobalVariable> variable = NewRegistryVariable("First", u"d");
    Put(variable.Get(), "one");
    // The first put has fixed the key as First. Renaming afterwards does not move the variable, so
    // "two" replaces "one" there and no key Second gets a value.
    variable->put_Name(vlm::Bstr(u"Second").Get());
    Put(variable.Get(), "two");
    EXPECT_EQ(Stored("First"), "two");
    EXPECT_EQ(Stored("Second"), std::nullopt);
}

// A variable whose value is "changed" and whose default is "default".
template <class T> ComPtr<IKVBGlobalVariable> Changed(const char16_t* name) {
    ComPtr<T> object;
    vlm::CreateObject(object);
    ComPtr<IKVBGlobalVariable> variable(object.Get());
    variable->put_Name(vlm::Bstr(name).Get());
    variable->put_DefaultValue(vlm::Bstr(u"default").Get());
    // The value is put last and differs from the default, so a later read of "default" shows that
    // a reset took place.
    variable->put_value(vlm::Bstr(u"changed").Get());
    return variable;
}

TEST(GlobalVariableArray, ResetOfAKindLeavesOtherKindsAndTheRegistryAlone) {
    vlm::testing::TempHome home;
    const ComPtr<IKVBGlobalVariable> startup = Changed<CKVBStartupVariable>(u"S");
    const ComPtr<IKVBGlobalVariable> session = Changed<CKVBSessionVariable>(u"E");
    const ComPtr<IKVBGlobalVariable> registry = Changed<CKVBRegistryVariable>(u"R");
    const ComPtr<IKVBGlobalVariable> temporary = Changed<CKVBTempVariable>(u"T");
    // Reset selects by the Type property and not by the class, so this temporary variable is reset
    // together with the startup one.
    temporary->put_Type(KVBVariableStartup);
    ComPtr<CKVBGlobalVariableArray> array;
    vlm::CreateObject(array);
    for (const auto& variable : {startup, session, registry, temporary})
        array->put_Item(variable.Get(), nullptr);
    // Four variables were put, so a size of five leaves a slot that none of them fills; Reset must
    // cope with it and still return S_OK.
    array->put_Size(5);

    EXPECT_EQ(array->Reset(KVBVariableStartup), S_OK);
    EXPECT_EQ(Value(startup.Get()), "default");
    EXPECT_EQ(Value(temporary.Get()), "default");
    EXPECT_EQ(Value(session.Get()), "changed");
    EXPECT_EQ(Value(registry.Get()), "changed");

    // Even a reset aimed at registry variables succeeds without changing the stored value.
    EXPECT_EQ(array->Reset(KVBVariableRegistry), S_OK);
    EXPECT_EQ(Value(registry.Get()), "changed");
}

} // namespace

} // namespace registry_variable_test
