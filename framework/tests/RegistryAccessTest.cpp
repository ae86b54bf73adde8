#include "framework/registration/RegistryAccess.h"

#include "framework/tests/RegistryValues.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace registry_access_test {

using namespace std::string_literals;
using vlm::testing::DwordBytes;
using vlm::testing::SetRawValue;
using vlm::testing::SetText;

namespace {

constexpr const char* kKey = "Software\\Orvane\\Velmora";
constexpr LONG kUntouched = 0x5eed;

struct StoredValue {
    const char* what;
    DWORD type;
    std::string data;
    int longFound;
    LONG longValue;
    int textFound;
    std::string text;
};

TEST(RegistryAccessTest, ReadsOnlyValuesOfItsOwnType) {
    const StoredValue cases[] = {
        {"dword", REG_DWORD, DwordBytes(42), TRUE, 42, FALSE, ""},
        {"negative dword", REG_DWORD, DwordBytes(0xFFFFFFFB), TRUE, -5, FALSE, ""},
        {"zero dword", REG_DWORD, DwordBytes(0), TRUE, 0, FALSE, ""},
        {"short dword", REG_DWORD, "\x01\x02"s, FALSE, 0, FALSE, ""},
        {"long dword", REG_DWORD, "\x01\x02\x03\x04\x05"s, FALSE, 0, FALSE, ""},
        {"big-endian dword", REG_DWORD_BIG_ENDIAN, DwordBytes(1), FALSE, 0, FALSE, ""},
        {"qword", REG_QWORD, DwordBytes(1) + DwordBytes(0), FALSE, 0, FALSE, ""},
        {"text", REG_SZ, "C:\\trace.txt\0"s, FALSE, 0, TRUE, "C:\\trace.txt"},
        {"number as text", REG_SZ, "42\0"s, FALSE, 0, TRUE, "42"},
        {"empty text", REG_SZ, "\0"s, FALSE, 0, TRUE, ""},
        {"text without data", REG_SZ, "", FALSE, 0, TRUE, ""},
        {"unterminated text", REG_SZ, "abc"s, FALSE, 0, TRUE, "abc"},
        {"text with a zero inside", REG_SZ, "ab\0cd\0"s, FALSE, 0, TRUE, "ab"},
        {"expandable text", REG_EXPAND_SZ, "%TEMP%\\x\0"s, FALSE, 0, FALSE, ""},
        {"text list", REG_MULTI_SZ, "a\0b\0\0"s, FALSE, 0, FALSE, ""},
        {"binary", REG_BINARY, DwordBytes(7), FALSE, 0, FALSE, ""},
    };
    vlm::testing::TempHome home;
    for (const auto& c : cases) {
        SetRawValue(HKEY_LOCAL_MACHINE, kKey, c.what, c.type, c.data);
        SetRawValue(HKEY_CURRENT_USER, kKey, c.what, c.type, c.data);

        LONG value = kUntouched;
        EXPECT_EQ(KVBGetRegistryLong(kKey, c.what, value), c.longFound) << c.what;
        EXPECT_EQ(value, c.longFound ? c.longValue : kUntouched) << c.what;
        LONG userValue = kUntouched;
        EXPECT_EQ(KVBGetUserRegistryLong(kKey, c.what, userValue), c.longFound) << c.what;
        EXPECT_EQ(userValue, value) << c.what;

        std::string text = "untouched";
        EXPECT_EQ(KVBGetRegistryString(kKey, c.what, text), c.textFound) << c.what;
        EXPECT_EQ(text, c.textFound ? c.text : "untouched") << c.what;
    }
}

TEST(RegistryAccessTest, MissingKeysAndValuesAnswerFalse) {
    vlm::testing::TempHome home;
    LONG value = kUntouched;
    std::string text = "untouched";
    EXPECT_FALSE(KVBGetRegistryLong(kKey, "Nothing", value)) << "no hive file yet";
    EXPECT_FALSE(KVBGetRegistryString(kKey, "Nothing", text));

    SetText(HKEY_LOCAL_MACHINE, kKey, "Other", "x");
    const struct {
        const char* subkey;
        const char* name;
    } cases[] = {{kKey, "Nothing"}, {"Software\\Orvane\\Missing", "Other"}, {"Software\\Orvane", "Other"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(KVBGetRegistryLong(c.subkey, c.name, value)) << c.subkey << " " << c.name;
        EXPECT_FALSE(KVBGetRegistryString(c.subkey, c.name, text)) << c.subkey << " " << c.name;
        EXPECT_FALSE(KVBGetUserRegistryLong(c.subkey, c.name, value)) << c.subkey << " " << c.name;
    }
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(text, "untouched");
    EXPECT_TRUE(KVBGetRegistryString(kKey, "Other", text));
    EXPECT_FALSE(KVBGetUserRegistryLong(kKey, "Other", value)) << "HKCU is a hive of its own";
}

TEST(RegistryAccessTest, StringsLongerThanTheReadLimitAreRefused) {
    const struct {
        std::size_t length;
        bool terminated;
        int found;
    } cases[] = {
        {0, true, TRUE},    {259, true, TRUE},  {260, true, TRUE},   {261, true, FALSE},  {300, true, FALSE},
        {260, false, TRUE}, {261, false, TRUE}, {262, false, FALSE}, {4096, true, FALSE},
    };
    vlm::testing::TempHome home;
    for (const auto& c : cases) {
        std::string stored;
        for (std::size_t i = 0; i < c.length; ++i)
            stored += static_cast<char>('a' + i % 26);
        SetRawValue(HKEY_LOCAL_MACHINE, kKey, "Path", REG_SZ, c.terminated ? stored + '\0' : stored);
        std::string text = "untouched";
        EXPECT_EQ(KVBGetRegistryString(kKey, "Path", text), c.found) << c.length << " " << c.terminated;
        EXPECT_EQ(text, c.found ? stored : "untouched") << c.length << " " << c.terminated;
    }
}

TEST(RegistryAccessTest, SetLongCreatesTheKeyAndReplacesOtherTypes) {
    vlm::testing::TempHome home;
    const LONG values[] = {0, 1, -5, INT32_MIN, INT32_MAX};
    for (LONG written : values) {
        EXPECT_TRUE(KVBSetRegistryLong("Software\\Orvane\\Velmora\\New\\Deep", "Width", written)) << written;
        LONG read = kUntouched;
        EXPECT_TRUE(KVBGetRegistryLong("Software\\Orvane\\Velmora\\New\\Deep", "Width", read));
        EXPECT_EQ(read, written);

        EXPECT_TRUE(KVBSetUserRegistryLong("Software\\Orvane\\Velmora\\RuleDialog", "Height", written));
        read = kUntouched;
        EXPECT_TRUE(KVBGetUserRegistryLong("Software\\Orvane\\Velmora\\RuleDialog", "Height", read));
        EXPECT_EQ(read, written);
    }
    LONG read = kUntouched;
    EXPECT_FALSE(KVBGetRegistryLong("Software\\Orvane\\Velmora\\RuleDialog", "Height", read))
        << "the user calls write HKCU only";
    EXPECT_FALSE(KVBGetUserRegistryLong("Software\\Orvane\\Velmora\\New\\Deep", "Width", read));

    SetText(HKEY_LOCAL_MACHINE, kKey, "Count", "12");
    EXPECT_TRUE(KVBSetRegistryLong(kKey, "Count", 12));
    EXPECT_TRUE(KVBGetRegistryLong(kKey, "Count", read));
    EXPECT_EQ(read, 12);
}

TEST(RegistryAccessTest, WritesThatTheRegistryRefusesAnswerFalse) {
    vlm::testing::TempHome home;
    EXPECT_FALSE(KVBSetRegistryLong("Software\\\\Empty part", "Value", 1));
    EXPECT_FALSE(KVBSetUserRegistryLong("Software\\\\Empty part", "Value", 1));

    // A hive file that cannot be parsed is never overwritten, so every call on it fails.
    const std::filesystem::path folder = std::filesystem::path(home.Path()) / "registry";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "HKLM.reg") << "this is no registry file\n";
    vlm::ResetRegistryCache();
    LONG value = kUntouched;
    EXPECT_FALSE(KVBSetRegistryLong(kKey, "Value", 1));
    EXPECT_FALSE(KVBGetRegistryLong(kKey, "Value", value));
    EXPECT_EQ(value, kUntouched);
    EXPECT_TRUE(KVBSetUserRegistryLong(kKey, "Value", 1)) << "the user's hive is another file";
}

} // namespace

} // namespace registry_access_test
