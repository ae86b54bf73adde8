/*
 * Exercises the library's entry points and the phone-book reader against a temporary home
 * directory and the machine's real interfaces, with the loopback "lo" as the one expected to be
 * up. Each test writes its own phone book and then calls in as a caller would, sizes first. The
 * table of handles lives as long as the process, so the tests compare handles with each other and
 * never expect a certain number.
 */
#include "platform/ras/RasApi.h"

#include "platform/ras/LinkState.h"
#include "platform/ras/PhoneBook.h"
#include "platform/testing/TempHome.h"
#include "platform/win32/WinError.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

class RasApi : public ::testing::Test {
protected:
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next call reads it.
    void WritePhoneBook(const std::string& text) { std::ofstream(home.Path() + "/rasphone.pbk") << text; }

    // Asks for the size with a null buffer, then fetches the records into a buffer of exactly that
    // size.
    std::vector<std::string> EntryNames() {
        DWORD size = 0;
        DWORD count = 0;
        // With a size of 0 this succeeds only when the list is empty, and records[0] below would
        // then not exist.
        if (RasEnumEntriesA(nullptr, nullptr, nullptr, &size, &count) == ERROR_SUCCESS)
            return {};
        std::vector<RASENTRYNAMEA> records(size / sizeof(RASENTRYNAMEA));
        records[0].dwSize = sizeof(RASENTRYNAMEA);
        EXPECT_EQ(RasEnumEntriesA(nullptr, nullptr, records.data(), &size, &count), ERROR_SUCCESS);
        std::vector<std::string> names;
        for (DWORD i = 0; i < count; ++i)
            names.push_back(records[i].szEntryName);
        return names;
    }

    // Has room for eight connections, 8 * 412 bytes; a phone book with more active ones would fail
    // the expectation.
    std::vector<RASCONNA> ActiveConnections() {
        std::vector<RASCONNA> records(8);
        records[0].dwSize = sizeof(RASCONNA);
        DWORD size = static_cast<DWORD>(records.size() * sizeof(RASCONNA));
        DWORD count = 0;
        EXPECT_EQ(RasEnumConnectionsA(records.data(), &size, &count), ERROR_SUCCESS);
        records.resize(count);
        return records;
    }

    // The status starts zeroed, so after a refused handle the state comes back as 0, which is
    // RASCS_OpenPort.
    static DWORD StatusOf(HRASCONN handle, RASCONNSTATE& state) {
        RASCONNSTATUSA status{};
        status.dwSize = sizeof status;
        const DWORD result = RasGetConnectStatusA(handle, &status);
        state = status.rasconnstate;
        return result;
    }

    // The tests count on VelmoraHome() giving this directory, so that the default phone book is
    // the file WritePhoneBook writes.
    vlm::testing::TempHome home;
};

// One phone book covers a key before any section, both comment signs, padding with a CRLF ending,
// keys in other cases, an unknown key and a repeated section.
TEST_F(RasApi, ReadsThePhoneBookInItsOrder) {
    WritePhoneBook("Interface=ignored before any entry\n"
                   "; a comment\n"
                   "[Work]\n"
                   "  Interface = lo \r\n"
                   "hangup=first\n"
                   "\n"
                   "[Home ISP]\n"
                   "# another comment\n"
                   "INTERFACE=vlmmissing0\n"
                   "Phone=0123\n"
                   "[work]\n"
                   "HangUp=poff work\n");
    std::vector<vlm::ras::PhoneBookEntry> entries;
    ASSERT_TRUE(vlm::ras::ReadPhoneBook(home.Path() + "/rasphone.pbk", entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Work");
    EXPECT_EQ(entries[0].interfaceName, "lo");
    // "[work]" matches "Work" ignoring case, so its HangUp replaces "first" and no third entry
    // appears.
    EXPECT_EQ(entries[0].hangUp, "poff work");
    EXPECT_EQ(entries[1].name, "Home ISP");
    EXPECT_EQ(entries[1].interfaceName, "vlmmissing0");
    EXPECT_EQ(entries[1].hangUp, "");
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"Work", "Home ISP"}));
}

TEST_F(RasApi, EnumerationFollowsTheSizeRules) {
    // 257 characters, one more than a record can hold.
    const std::string tooLong(RAS_MaxEntryName + 1, 'x');
    WritePhoneBook("[One]\n[" + tooLong + "]\n[Two]\n");
    DWORD size = 0;
    // Starts non-zero, so that the 0 expected below must have been written by the call.
    DWORD count = 7;
    EXPECT_EQ(RasEnumEntriesA(nullptr, nullptr, nullptr, &size, &count), ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 2 * sizeof(RASENTRYNAMEA)) << "a name too long for a record is left out";
    EXPECT_EQ(count, 0u);

    RASENTRYNAMEA records[2]{};
    records[0].dwSize = sizeof(RASENTRYNAMEA);
    // Room for one record of two: nothing is delivered and the size becomes 528.
    size = sizeof(RASENTRYNAMEA);
    EXPECT_EQ(RasEnumEntriesA(nullptr, nullptr, records, &size, &count), ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, sizeof records);

    // The size of a RASCONNA, wrong for this record. The buffer size is already sufficient from
    // the call before, so dwSize is what gets refused.
    records[0].dwSize = 412;
    EXPECT_EQ(RasEnumEntriesA(nullptr, nullptr, records, &size, &count), ERROR_INVALID_SIZE);
    records[0].dwSize = sizeof(RASENTRYNAMEA);
    EXPECT_EQ(RasEnumEntriesA("reserved", nullptr, records, &size, &count), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RasEnumEntriesA(nullptr, nullptr, records, nullptr, &count), ERROR_INVALID_PARAMETER);
    // A named phone book must exist, unlike the default one.
    EXPECT_EQ(RasEnumEntriesA(nullptr, (home.Path() + "/none.pbk").c_str(), records, &size, &count),
              ERROR_CANNOT_OPEN_PHONEBOOK);

    // A named phone book, written with the platform's separators.
    std::ofstream(home.Path() + "/other.pbk") << "[Elsewhere]\n";
    std::string named = home.Path() + "/other.pbk";
    std::replace(named.begin(), named.end(), '/', '\\');
    size = sizeof records;
    ASSERT_EQ(RasEnumEntriesA(nullptr, named.c_str(), records, &size, &count), ERROR_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(records[0].szEntryName, "Elsewhere");
}

TEST_F(RasApi, NoPhoneBookHasNoEntriesAndNoConnections) {
    DWORD size = 0;
    // Both outputs must be set to 0 on success too, hence the non-zero start.
    DWORD count = 5;
    EXPECT_EQ(RasEnumEntriesA(nullptr, nullptr, nullptr, &size, &count), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(ActiveConnections().empty());
}

TEST_F(RasApi, AConnectionIsAnEntryWhoseInterfaceExists) {
    // Three cases: an interface that exists, one that does not, and an entry without an Interface
    // key, whose empty name counts as missing.
    WritePhoneBook("[Loopback]\nInterface=lo\n[Gone]\nInterface=vlmmissing0\n[Nothing]\n");
    const std::vector<RASCONNA> connections = ActiveConnections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_STREQ(connections[0].szEntryName, "Loopback");
    EXPECT_STREQ(connections[0].szDeviceName, "lo");
    EXPECT_EQ(ActiveConnections()[0].hrasconn, connections[0].hrasconn) << "handles stay the same";

    RASCONNSTATE state{};
    EXPECT_EQ(StatusOf(connections[0].hrasconn, state), ERROR_SUCCESS);
    EXPECT_EQ(state, RASCS_Connected);
    EXPECT_EQ(StatusOf(0, state), ERROR_INVALID_HANDLE);
    // The table holds far fewer than 1000 connections, so this handle lies beyond its end.
    EXPECT_EQ(StatusOf(connections[0].hrasconn + 1000, state), ERROR_INVALID_HANDLE);
    RASCONNSTATUSA wrongSize{};
    wrongSize.dwSize = 412;
    EXPECT_EQ(RasGetConnectStatusA(connections[0].hrasconn, &wrongSize), ERROR_INVALID_SIZE);
}

// An interface that is there but down, when this machine has one.
std::optional<std::string> InterfaceThatIsDown() {
    std::error_code error;
    // With the error code, a directory that cannot be opened gives an empty range instead of an
    // exception, and the test that asks is skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", error)) {
        const std::string name = entry.path().filename().string();
        if (vlm::ras::InterfaceState(name) == vlm::ras::LinkState::Dialling)
            return name;
    }
    return std::nullopt;
}

TEST_F(RasApi, AnInterfaceNotYetUpAndRunningIsDialling) {
    const std::optional<std::string> down = InterfaceThatIsDown();
    if (!down)
        GTEST_SKIP() << "no interface here is down";
    // The interface exists, so the entry is listed as a connection although its link is not up.
    WritePhoneBook("[Dialling]\nInterface=" + *down + "\n");
    const std::vector<RASCONNA> connections = ActiveConnections();
    ASSERT_EQ(connections.size(), 1u);
    RASCONNSTATE state{};
    EXPECT_EQ(StatusOf(connections[0].hrasconn, state), ERROR_SUCCESS);
    EXPECT_EQ(state, RASCS_ConnectDevice);
}

TEST_F(RasApi, HangingUpRunsTheEntrysCommand) {
    // The file is created by the command itself, so its existence shows that the shell really ran
    // it, redirection included.
    const std::string marker = home.Path() + "/hung-up";
    // Three entries share one interface yet are three connections, since the entry name is part of
    // what a handle is matched by.
    WritePhoneBook("[Runs]\nInterface=lo\nHangUp=echo done > '" + marker +
                   "'\n"
                   "[Fails]\nInterface=lo\nHangUp=exit 3\n"
                   "[Silent]\nInterface=lo\n");
    const std::vector<RASCONNA> connections = ActiveConnections();
    ASSERT_EQ(connections.size(), 3u);
    EXPECT_EQ(RasHangUpA(connections[0].hrasconn), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::exists(marker));
    // The command ran but exited with 3, which is reported as a general failure.
    EXPECT_EQ(RasHangUpA(connections[1].hrasconn), ERROR_GEN_FAILURE);
    // An entry without a command is refused before anything is started.
    EXPECT_EQ(RasHangUpA(connections[2].hrasconn), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(RasHangUpA(0), ERROR_INVALID_HANDLE);
}

} // namespace
