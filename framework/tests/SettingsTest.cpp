/*
 * Checks how registry values under one key become the cached settings and the message parse
 * settings. Each test makes a TempHome before it touches the registry, so values of other tests do
 * not show, and calls ReloadSettings where the cached settings must be read again. Settings hands
 * out a reference to one object that a reload refills in place. CurrentMessageParseSettings needs
 * no such call: it follows the registry by itself, also from several threads at once.
 */
#include "framework/registration/Settings.h"

#include "framework/registration/RegistryAccess.h"
#include "framework/tests/RegistryValues.h"
#include "platform/testing/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace settings_test {

using namespace std::string_literals;
using vlm::testing::DwordBytes;
using vlm::testing::SetRawValue;
using vlm::testing::SetText;

namespace {

constexpr const char* kKey = "Software\\Orvane\\Velmora";

// Gives the alphabet repeated to n letters, so 28 yields a to z and then "ab"; the changing
// letters make a cut or shifted copy differ from the original.
std::string Letters(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

TEST(SettingsTest, EmptyWithoutValues) {
    vlm::testing::TempHome home;
    vlm::ReloadSettings();
    const CKVBSettings& s = vlm::Settings();
    EXPECT_EQ(s.databaseAccessFile, "");
    EXPECT_EQ(s.debugFile, "");
    EXPECT_EQ(s.mapiFile, "");
    EXPECT_EQ(s.flags, 0u);
}

// The limit counts characters without the terminator: 260 letters plus a null byte are kept, while
// 261 are dropped whole rather than cut to 260. The type must be REG_SZ, so expandable text and a
// number leave the field empty.
TEST(SettingsTest, TextsAreKeptWholeOrLeftEmpty) {
    const struct {
        const char* what;
        DWORD type;
        std::string data;
        std::string expected;
    } cases[] = {
        {"path", REG_SZ, "/var/log/velmora/db.txt\0"s, "/var/log/velmora/db.txt"},
        {"longest accepted", REG_SZ, Letters(260) + '\0', Letters(260)},
        {"too long", REG_SZ, Letters(261) + '\0', ""},
        {"expandable", REG_EXPAND_SZ, "/tmp/x\0"s, ""},
        {"number", REG_DWORD, DwordBytes(1), ""},
    };
    const char* names[] = {"DatabaseAccessFile", "DebugFile", "MAPIFile"};
    for (const auto& c : cases) {
        vlm::testing::TempHome home;
        for (const char* name : names)
            SetRawValue(HKEY_LOCAL_MACHINE, kKey, name, c.type, c.data);
        vlm::ReloadSettings();
        const CKVBSettings& s = vlm::Settings();
        EXPECT_EQ(s.databaseAccessFile, c.expected) << c.what;
        EXPECT_EQ(s.debugFile, c.expected) << c.what;
        EXPECT_EQ(s.mapiFile, c.expected) << c.what;
    }
}

// The test is on the whole number, not on its lowest bit: 0x80000002 has bit 0 clear and still
// sets the flag. The type counts as well, since the four bytes of 1 stored as REG_BINARY leave the
// flags at 0.
TEST(SettingsTest, MapiNotResolveSmtpSetsBitZeroWhenNotZero) {
    const struct {
        const char* what;
        DWORD type;
        std::string data;
        DWORD flags;
    } cases[] = {
        {"one", REG_DWORD, DwordBytes(1), KVB_SETTING_MAPI_NOT_RESOLVE_SMTP},
        {"other bits", REG_DWORD, DwordBytes(0x80000002), KVB_SETTING_MAPI_NOT_RESOLVE_SMTP},
        {"zero", REG_DWORD, DwordBytes(0), 0},
        {"text", REG_SZ, "1\0"s, 0},
        {"binary", REG_BINARY, DwordBytes(1), 0},
    };
    for (const auto& c : cases) {
        vlm::testing::TempHome home;
        SetRawValue(HKEY_LOCAL_MACHINE, kKey, "MAPINotResolveSMTP", c.type, c.data);
        vlm::ReloadSettings();
        EXPECT_EQ(vlm::Settings().flags, c.flags) << c.what;
    }
}

TEST(SettingsTest, LoadedOnceUntilReloaded) {
    vlm::testing::TempHome home;
    SetText(HKEY_LOCAL_MACHINE, kKey, "DebugFile", "/tmp/first.txt");
    vlm::ReloadSettings();
    const CKVBSettings& before = vlm::Settings();
    EXPECT_EQ(before.debugFile, "/tmp/first.txt");

    SetText(HKEY_LOCAL_MACHINE, kKey, "DebugFile", "/tmp/second.txt");
    SetRawValue(HKEY_LOCAL_MACHINE, kKey, "MAPINotResolveSMTP", REG_DWORD, DwordBytes(1));
    // A second load does nothing once the settings are held, so both the changed text and the new
    // flag stay unseen until ReloadSettings.
    vlm::LoadSettings();
    EXPECT_EQ(vlm::Settings().debugFile, "/tmp/first.txt");
    EXPECT_EQ(vlm::Settings().flags, 0u);

    vlm::ReloadSettings();
    EXPECT_EQ(vlm::Settings().debugFile, "/tmp/second.txt");
    EXPECT_EQ(vlm::Settings().flags, KVB_SETTING_MAPI_NOT_RESOLVE_SMTP);
    // Compares addresses. As before refers to the same object, its debugFile now reads
    // /tmp/second.txt; a reader keeps the reference, not the old values.
    EXPECT_EQ(&vlm::Settings(), &before) << "readers may keep the reference";
}

TEST(SettingsTest, TheLockMayBeHeldWhileReading) {
    vlm::testing::TempHome home;
    std::lock_guard guard(vlm::SettingsLock());
    vlm::ReloadSettings();
    EXPECT_EQ(vlm::Settings().debugFile, "");
}

// The message's settings are read again after every change of the registry, unlike the others.
TEST(SettingsTest, MessageParseSettingsFollowTheRegistry) {
    constexpr const char* kOptions = "Software\\Orvane\\Velmora\\Options";
    vlm::testing::TempHome home;
    vlm::MessageParseSettings s = vlm::CurrentMessageParseSettings();
    EXPECT_FALSE(s.hasCodePage);
    EXPECT_EQ(s.messageFile, "");

    ASSERT_TRUE(KVBSetRegistryLong(kOptions, "DefaultCodePage", 1251));
    SetText(HKEY_LOCAL_MACHINE, kKey, "MessageFile", "/tmp/message.eml");
    s = vlm::CurrentMessageParseSettings();
    EXPECT_TRUE(s.hasCodePage);
    EXPECT_EQ(s.codePage, 1251);
    EXPECT_EQ(s.messageFile, "/tmp/message.eml");

    SetRawValue(HKEY_LOCAL_MACHINE, kOptions, "DefaultCodePage", REG_SZ, "1252\0"s);
    EXPECT_FALSE(vlm::CurrentMessageParseSettings().hasCodePage) << "a value of another type";

    vlm::testing::TempHome other;
    s = vlm::CurrentMessageParseSettings();
    EXPECT_FALSE(s.hasCodePage);
    EXPECT_EQ(s.messageFile, "") << "another home's registry";
}

// Readers on other threads, each without a lock while nothing changes, see every change made before
// their call and never a value that was not written.
TEST(SettingsTest, MessageParseSettingsFollowAChangeOnEveryReadingThread) {
    constexpr int kChanges = 200, kReaders = 4;
    vlm::testing::TempHome home;
    const auto fileOf = [](int change) { return "/tmp/message-" + std::to_string(change) + ".eml"; };
    SetText(HKEY_LOCAL_MACHINE, kKey, "MessageFile", fileOf(0));
    std::atomic<int> made{0};
    std::atomic<int> stale{0}, unknown{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&] {
            for (int before = 0; before < kChanges;) {
                before = made.load(std::memory_order_acquire);
                const std::string file = vlm::CurrentMessageParseSettings().messageFile;
                int seen = -1;
                // The writer may move on during the call, so a newer value is fine: with before at
                // 5, message-7 is found at change 7, while message-4 matches nothing from 5 to 200
                // and counts as stale.
                for (int change = before; change <= kChanges && seen < 0; ++change)
                    if (file == fileOf(change))
                        seen = change;
                if (seen < 0)
                    ++(file.rfind("/tmp/message-", 0) == 0 ? stale : unknown);
            }
        });
    for (int change = 1; change <= kChanges; ++change) {
        SetText(HKEY_LOCAL_MACHINE, kKey, "MessageFile", fileOf(change));
        // Stored after the write, with release order against the readers' acquire. A reader that
        // loads this number therefore starts its call after the write is done; storing first would
        // make a correct read look stale.
        made.store(change, std::memory_order_release);
    }
    // The threads use this function's locals by reference, so they must end before the counters
    // are read and the locals go away.
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(stale.load(), 0) << "a value older than a change made before the call";
    EXPECT_EQ(unknown.load(), 0);
    EXPECT_EQ(vlm::CurrentMessageParseSettings().messageFile, fileOf(kChanges));
}

} // namespace

} // namespace settings_test
