// KVBRAS against a dial-up library built by the test (every answer under the test's control) and
// against the system's own stand-in, each mapped to the name "rasapi32.dll" in a temporary home.
#include "connectors/dialup/RAS.h"
#include "connectors/tests/BrokerTestSupport.h"
#include "connectors/tests/dialup/FakeRasControl.h"
#include "platform/win32/Library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ras_test {

using broker_test::Ansi;
using broker_test::BstrOf;
using broker_test::TestRegistrator;

// Runs a CKVBRAS object over a library the test picks and checks what its IKVBRAS calls return.
// Create maps the library name and then makes the object. With the test's own library, UseFake
// also hands back a control block: the test fills in entries, connections and sizing answers
// there, calls the object, and reads back what was hung up. The object has to be released before
// the library handle the fixture holds.
class RASTest : public broker_test::RegisteredLibrariesTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RegisteredLibrariesTest::SetUp());
        vlm::CreateObject(registrator);
        KVBSetModuleRegistrator(registrator.Get());
    }
    void TearDown() override {
        ras.Reset();
        if (fake)
            FreeLibrary(fake);
        RegisteredLibrariesTest::TearDown();
    }

    // Maps the name to the library at path and makes the object over it.
    HRESULT Create(const char* path) {
        // The mapping has to stand before the object is made, because a missing library or entry
        // point already shows as a failure of creation.
        EXPECT_EQ(vlm::SetLibraryPath("rasapi32.dll", path), ERROR_SUCCESS);
        return vlm::CreateObject(ras);
    }

    // The test's library, with a fresh control block.
    FakeRasControl& UseFake() {
        // The fixture's own handle keeps the library, and so the control block, loaded whatever
        // the object does with its own. A handle already in the field is overwritten, so a caller
        // that comes here twice frees the old one first.
        fake = LoadLibraryA(FAKE_RAS_LIBRARY_PATH);
        EXPECT_NE(fake, nullptr);
        auto fresh =
            reinterpret_cast<FakeRasFreshControlFunction>(GetProcAddress(fake, "FakeRasFreshControl"));
        FakeRasControl& control = *fresh();
        EXPECT_EQ(Create(FAKE_RAS_LIBRARY_PATH), S_OK);
        return control;
    }

    // A null name is passed on as a null pointer, not as an empty string, so the two can be tested
    // apart. The result starts at -1, which keeps an answer that was never written from passing
    // for 0 or 1.
    LONG Established(const char* name) {
        LONG result = -1;
        EXPECT_EQ(ras->IsConnEstablished(name ? BstrOf(name).Get() : nullptr, &result), S_OK) << name;
        return result;
    }

    static std::vector<std::string> Names(IKVBBSTRArray* array) {
        std::vector<std::string> names;
        LONG size = 0;
        array->get_Size(&size);
        for (LONG i = 0; i < size; ++i) {
            vlm::Bstr text;
            array->get_Item(i, text.ReleaseAndGetAddressOf());
            names.push_back(Ansi(text.Get()));
        }
        return names;
    }

    // The names a list operation gives, or its failure.
    std::vector<std::string> Listed(HRESULT (IKVBRAS::*operation)(IKVBBSTRArray**), HRESULT expected = S_OK) {
        ComPtr<IKVBBSTRArray> array;
        EXPECT_EQ((ras.Get()->*operation)(array.ReleaseAndGetAddressOf()), expected);
        // The marker keeps a missing array apart from an empty one, which gives an empty vector.
        if (!array)
            return {"(no array)"};
        return Names(array.Get());
    }

    ComPtr<TestRegistrator> registrator;
    ComPtr<CKVBRAS> ras;
    // Stays null in tests that call Create directly, and TearDown then has nothing to free.
    HMODULE fake = nullptr;
};

TEST_F(RASTest, ListsAndTestsConnectionsOfTheLibrary) {
    FakeRasControl& control = UseFake();
    control.entries = {"Work", "Home", "Backup line"};
    control.connections = {
        {11, "Work", RASCS_ConnectDevice}, {12, "Work", RASCS_Connected}, {13, "Home", RASCS_ConnectDevice}};

    EXPECT_EQ(Listed(&IKVBRAS::get_Entries), (std::vector<std::string>{"Work", "Home", "Backup line"}));
    // One name for each connection, dialling ones included, so "Work" comes twice for 11 and 12.
    EXPECT_EQ(Listed(&IKVBRAS::get_Connections), (std::vector<std::string>{"Work", "Work", "Home"}));
    EXPECT_EQ(Established("Work"), 1) << "the dialling connection of the entry is passed over";
    EXPECT_EQ(Established("wORK"), 1);
    EXPECT_EQ(Established("Home"), 0) << "still dialling";
    EXPECT_EQ(Established("Backup line"), 0);
    // A null or empty name asks about any entry; connection 12 is enough for 1.
    EXPECT_EQ(Established(nullptr), 1);
    EXPECT_EQ(Established(""), 1);

    LONG connected = -1;
    EXPECT_EQ(ras->IsConnected(BstrOf("WORK").Get(), &connected), S_OK);
    EXPECT_EQ(connected, 1);
    EXPECT_FALSE(control.wrongSizeSeen);

    // With only a dialling connection left, even the question about any entry gives 0.
    control.connections = {{13, "Home", RASCS_ConnectDevice}};
    EXPECT_EQ(Established(nullptr), 0);
    control.connections.clear();
    EXPECT_EQ(Established(nullptr), 0);
    EXPECT_EQ(Established("Work"), 0);
    EXPECT_EQ(Listed(&IKVBRAS::get_Connections), std::vector<std::string>{});
}

TEST_F(RASTest, DisconnectAllHangsUpTheEntriesThatAreConnected) {
    FakeRasControl& control = UseFake();
    control.connections = {{21, "Dialling", RASCS_ConnectDevice},
                           {22, "Up", RASCS_Connected},
                           {23, "Other up", RASCS_Connected}};
    EXPECT_EQ(ras->DisconnectAll(), S_OK);
    // 21 is only dialling and is left alone; the others go in the order they are listed.
    EXPECT_EQ(control.hungUp, (std::vector<HRASCONN>{22, 23}));
}

TEST_F(RASTest, FollowsTheLibrarysSizingAnswers) {
    struct Case {
        const char* name;
        FakeRasControl::Sizing sizing;
        bool failSecondCall;
        // Expected of both lists and of DisconnectAll. IsConnEstablished has its own column
        // because it differs: a failed sizing call gives S_OK with 0, a failed second call E_FAIL.
        HRESULT listResult;
        LONG established;
        HRESULT establishedResult;
    };
    using Sizing = FakeRasControl::Sizing;
    const Case cases[] = {
        {"one record, then all", Sizing::SuccessWithAllCounted, false, S_OK, 1, S_OK},
        {"a size of zero", Sizing::TooSmallOfSizeZero, false, E_FAIL, 0, S_OK},
        {"a failing sizing call", Sizing::Failure, false, E_FAIL, 0, S_OK},
        {"a failing second call", Sizing::AsTheLibrary, true, E_FAIL, 0, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The object goes before the library under it, and the handle is freed here because
        // UseFake would overwrite it.
        ras.Reset();
        if (fake)
            FreeLibrary(fake);
        FakeRasControl& control = UseFake();
        control.entries = {"A", "B", "C"};
        // The connected entry is the last of three, so a reading that stopped after the first
        // record would answer 0 for "c" instead of 1.
        control.connections = {
            {1, "A", RASCS_ConnectDevice}, {2, "B", RASCS_ConnectDevice}, {3, "C", RASCS_Connected}};
        control.sizing = c.sizing;
        control.failSecondCall = c.failSecondCall;
        const std::vector<std::string> all = c.listResult == S_OK ? std::vector<std::string>{"A", "B", "C"}
                                                                  : std::vector<std::string>{"(no array)"};
        EXPECT_EQ(Listed(&IKVBRAS::get_Entries, c.listResult), all);
        EXPECT_EQ(Listed(&IKVBRAS::get_Connections, c.listResult), all);
        EXPECT_EQ(ras->DisconnectAll(), c.listResult);
        LONG established = -1;
        // Called directly, since Established expects S_OK and the last case gives E_FAIL. The
        // result must be 0 even then, not the -1 it started with.
        EXPECT_EQ(ras->IsConnEstablished(BstrOf("c").Get(), &established), c.establishedResult);
        EXPECT_EQ(established, c.established);
        EXPECT_FALSE(control.wrongSizeSeen);
    }
}

TEST_F(RASTest, TrustsTheCountOnlyAsFarAsTheBuffer) {
    FakeRasControl& control = UseFake();
    control.entries = {"A", "B"};
    // However far the reported count runs past the two entries, the list must end after "B".
    control.overCount = 1000;
    EXPECT_EQ(Listed(&IKVBRAS::get_Entries), (std::vector<std::string>{"A", "B"}));
}

TEST_F(RASTest, CreationFailsWithoutTheLibraryOrAnEntryPoint) {
    EXPECT_EQ(Create(FAKE_RAS_WITHOUT_HANG_UP_PATH), E_FAIL);
    EXPECT_EQ(ras, nullptr);
    EXPECT_EQ(Create((home->Path() + "/no-such-library.so").c_str()), E_FAIL);
    EXPECT_EQ(ras, nullptr);
}

// The system's stand-in over this machine's interfaces: `lo` is always there, up and running.
TEST_F(RASTest, TheStandInReportsLinksOfThePhoneBook) {
    const std::string marker = home->Path() + "/hung-up";
    // The temporary stream closes at the end of the statement, so the phone book is on disk before
    // the object is made. Each HangUp command appends to the marker, so a second hang-up would
    // show as a second line.
    std::ofstream(home->Path() + "/rasphone.pbk")
        << "[Loopback]\nInterface=lo\nHangUp=echo lo >> '" << marker << "'\n"
        << "[Provider]\nInterface=vlmmissing0\nHangUp=echo missing >> '" << marker << "'\n";
    ASSERT_EQ(Create(RAS_LIBRARY_PATH), S_OK);

    EXPECT_EQ(Listed(&IKVBRAS::get_Entries), (std::vector<std::string>{"Loopback", "Provider"}));
    EXPECT_EQ(Listed(&IKVBRAS::get_Connections), (std::vector<std::string>{"Loopback"}));
    EXPECT_EQ(Established("LOOPBACK"), 1);
    EXPECT_EQ(Established("Provider"), 0) << "no connection";
    EXPECT_EQ(ras->DisconnectAll(), S_OK);
    std::ifstream hungUp(marker);
    // Exactly one line: "Loopback" was hung up once, and "Provider", listed as an entry but
    // without a connection, never ran its command.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(hungUp), {}), "lo\n");
    std::filesystem::remove(home->Path() + "/rasphone.pbk");
}

} // namespace ras_test
