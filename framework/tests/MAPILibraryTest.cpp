/*
 * Checks the loader for a MAPI provider, the entry identifiers read from hex text or property
 * values, and the MAPI trace file. The loader test works against a real provider library and a
 * profile written to a temporary home, and judges the clean-up by the provider's own log of what
 * was still alive when it was uninitialised. The order of loading, initialising, releasing and
 * closing is therefore what that test is about. The trace test shares process-wide settings, which
 * it puts back at its end.
 */
#include "framework/mapi/MAPILibrary.h"
#include "framework/mapi/MAPIEntryID.h"
#include "framework/mapi/MAPITrace.h"
#include "framework/registration/Settings.h"
#include "framework/tests/RegistryValues.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/LastError.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Returns the file's bytes unchanged. A file that cannot be opened gives an empty string, so a
// missing file shows up as a failed comparison.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A profile "Work" with one store, as the provider reads it.
void WriteProfile(const std::string& home) {
    // The directories must come first, because opening an ofstream does not create them.
    std::filesystem::create_directories(home + "/mapi/Work/Personal/Inbox");
    std::ofstream(home + "/mapi/Work/Personal/store.txt") << "0x3001001E: Personal Folders\n";
    std::ofstream(home + "/mapi/provider.txt") << "DefaultProfile: Work\n";
}

TEST(MAPILibraryTest, IsIncompleteWithoutTheLibraryOrAnyEntryPoint) {
    CKVBMAPILibrary missing("/nonexistent/mapi32.dll");
    EXPECT_TRUE(missing.IsIncomplete());
    // Read right after the check, before another call can replace it. The two codes tell a library
    // that cannot be loaded from one that loads but lacks an entry point.
    EXPECT_EQ(GetLastError(), 126u);

    CKVBMAPILibrary partial(MAPI_WITHOUT_ALLOCATE_PATH);
    EXPECT_TRUE(partial.IsIncomplete());
    EXPECT_EQ(GetLastError(), 127u);
    MAPIINIT_0 init{0, 0};
    EXPECT_EQ(partial.Initialize(&init), MAPI_E_NOT_INITIALIZED)
        << "nothing is called through an incomplete loader";

    CKVBMAPILibrary provider(VLM_MAPI_PROVIDER_PATH);
    EXPECT_TRUE(provider.IsLoaded());
}

// Close releases what the loader holds, then balances every successful MAPIInitialize, then unloads:
// the provider, kept loaded by the test, is uninitialised and reports nothing left alive.
TEST(MAPILibraryTest, CloseBalancesEachInitialisationAfterReleasingItsObjects) {
    vlm::testing::TempHome home;
    WriteProfile(home.Path());
    // The test's own handle keeps the provider mapped after the loader has unloaded its own.
    // Without it the logon pointer would dangle and the provider's state could not be asked about
    // afterwards.
    void* provider = dlopen(VLM_MAPI_PROVIDER_PATH, RTLD_NOW);
    ASSERT_TRUE(provider);
    auto logon = reinterpret_cast<MAPILOGONEX_PROC>(dlsym(provider, "MAPILogonEx"));

    {
        CKVBMAPILibrary library(VLM_MAPI_PROVIDER_PATH);
        MAPIINIT_0 init{0, MAPI_MULTITHREAD_NOTIFICATIONS | MAPI_NO_COINIT};
        ASSERT_EQ(library.Initialize(&init), S_OK);
        MAPIINIT_0 badFlags{0, 0x100};
        EXPECT_EQ(library.Initialize(&badFlags), MAPI_E_UNKNOWN_FLAGS);
        ASSERT_EQ(library.Initialize(&init), S_OK);
        // Three calls were made but the refused one does not count, so Close owes the provider two
        // calls to uninitialise, not three.
        EXPECT_EQ(library.InitializeCount(), 2u);

        // The pointers declared from here on are destroyed before the library, so the test holds
        // none of these objects when the loader closes.
        ComPtr<IMAPISession> session;
        ASSERT_EQ(library.Logon(0, nullptr, nullptr, MAPI_EXTENDED, session.ReleaseAndGetAddressOf()), S_OK);
        library.SetSession(session.Get());
        ComPtr<IAddrBook> book;
        ASSERT_EQ(session->OpenAddressBook(0, nullptr, AB_NO_DIALOG, book.ReleaseAndGetAddressOf()), S_OK);
        library.SetAddressBook(book.Get());
        LPSRowSet rows = nullptr;
        ComPtr<IMAPITable> stores;
        ASSERT_EQ(session->GetMsgStoresTable(0, stores.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_EQ(stores->QueryRows(10, 0, &rows), S_OK);
        EXPECT_EQ(rows->cRows, 1u);
        // The row set is a raw allocation that no smart pointer frees; left alone, it would still
        // be alive when the loader closes.
        library.FreeRows(rows);
    }
    ComPtr<IMAPISession> after;
    // Asked through the test's own handle, the refusal shows that both initialisations were
    // undone.
    EXPECT_EQ(logon(0, nullptr, nullptr, MAPI_EXTENDED, after.ReleaseAndGetAddressOf()),
              MAPI_E_NOT_INITIALIZED);
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/mapi/leaks.log"))
        << ReadFile(home.Path() + "/mapi/leaks.log");

    // A session its caller still holds at Close is what the provider reports.
    ComPtr<IMAPISession> kept;
    {
        CKVBMAPILibrary library(VLM_MAPI_PROVIDER_PATH);
        MAPIINIT_0 init{0, 0};
        ASSERT_EQ(library.Initialize(&init), S_OK);
        ASSERT_EQ(library.Logon(0, nullptr, nullptr, MAPI_EXTENDED, kept.ReleaseAndGetAddressOf()), S_OK);
        library.Close();
        // A second Close, and the destructor after it, must do nothing more: the log compared
        // below holds exactly one report.
        library.Close();
    }
    EXPECT_EQ(ReadFile(home.Path() + "/mapi/leaks.log"), "MAPIUninitialize: 0 buffers and 1 objects alive\n");
    // The session's code lives in the provider, so it has to be released before the last handle is
    // closed.
    kept.Reset();
    dlclose(provider);
}

TEST(MAPIEntryIDTest, HexTextReadsEitherCaseAndWritesLowerCase) {
    const struct {
        const char* text;
        std::vector<BYTE> bytes;
        const char* written;
    } cases[] = {
        {"00a1ff", {0x00, 0xA1, 0xFF}, "00a1ff"},
        {"00A1FF", {0x00, 0xA1, 0xFF}, "00a1ff"},
        {"00a1f", {0x00, 0xA1}, "00a1"}, // a last odd digit is ignored
        {"", {}, ""},
        {nullptr, {}, ""},
        {"00zz11", {}, ""}, // a pair that is not hex gives no identifier
        {"0g", {}, ""},
        {"00a1Z", {}, ""}, // nor does a last odd character that is not hex
    };
    for (const auto& c : cases) {
        const CKVBMAPIEntryID id = CKVBMAPIEntryID::FromHexText(c.text);
        EXPECT_EQ(id.Bytes(), c.bytes) << (c.text ? c.text : "(null)");
        EXPECT_EQ(id.ToHex(), c.written) << (c.text ? c.text : "(null)");
    }

    BYTE bytes[] = {0x12, 0xAB};
    SPropValue binary{PR_ENTRYID, 0, {}};
    binary.Value.bin = SBinary{2, bytes};
    const CKVBMAPIEntryID fromValue("Inbox", binary);
    EXPECT_EQ(fromValue.DisplayName(), "Inbox");
    EXPECT_EQ(fromValue.ToHex(), "12ab");
    // A property of type PT_ERROR carries an error code instead of a binary value, so the
    // identifier has to check the type and stay empty.
    SPropValue error{CHANGE_PROP_TYPE(PR_ENTRYID, PT_ERROR), 0, {}};
    EXPECT_TRUE(CKVBMAPIEntryID("x", error).Empty());
}

TEST(MAPITraceTest, AppendsBareLinesOnlyWhenTheFileIsSet) {
    vlm::testing::TempHome home;
    vlm::ReloadSettings();
    EXPECT_FALSE(KVBMAPITraceOn());
    KVBMAPITrace("MAPIReadProp::MAPIGetProp 0x%08x", 0x8004010Fu);

    const std::string path = home.Path() + "/mapi-trace.txt";
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora", "MAPIFile", path);
    vlm::ReloadSettings();
    // Naming the file does not create it; the first traced line does. This also shows that the
    // trace made before the setting existed left nothing here.
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(KVBMAPITraceOn());
    KVBMAPITrace("MAPIReadProp::MAPIGetProp 0x%08x", 0x8004010Fu);
    KVBMAPITrace("MAPICreateHeader::ProcessRecipient %d of %d", 0, 2);
    // Long enough to show that a line is written whole and not cut to a small fixed buffer.
    const std::string longText(5000, 'a');
    KVBMAPITrace("AttachName is %s", longText.c_str());
    EXPECT_EQ(ReadFile(path), "MAPIReadProp::MAPIGetProp 0x8004010f\r\n"
                              "MAPICreateHeader::ProcessRecipient 0 of 2\r\n"
                              "AttachName is " +
                                  longText + "\r\n");
    // Clears the setting and reloads it, so later tests in this process do not trace into a
    // temporary home that is gone.
    vlm::testing::SetText(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Velmora", "MAPIFile", "");
    vlm::ReloadSettings();
}

} // namespace
