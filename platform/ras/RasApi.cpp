// The library's entry points. Connections are the default phone book's entries whose interface exists;
// each gets a handle that stays the same for the same entry and interface while the library is loaded.
#include "platform/ras/RasApi.h"
#include "platform/ras/HangUpCommand.h"
#include "platform/ras/LinkState.h"
#include "platform/ras/PhoneBook.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What a handle stands for. The hang-up command is the one seen when the connection was last
// listed.
struct Connection {
    HRASCONN handle;
    std::string entry;
    std::string interfaceName;
    std::string hangUp;
};

// Every connection listed so far, so that a handle can be told back to its entry.
struct ConnectionTable {
    std::mutex mutex;
    // Grows and is never erased from, so the connection with handle n stays at index n - 1.
    std::vector<Connection> known;
};

ConnectionTable& Connections() {
    static ConnectionTable table;
    return table;
}

// Looks for the same entry name and interface, compared exactly, and refreshes the command if it
// finds them. An entry moved to another interface therefore gets a new handle, while an edited
// HangUp keeps the old one.
HRASCONN HandleFor(const vlm::ras::PhoneBookEntry& entry) {
    ConnectionTable& table = Connections();
    std::lock_guard lock(table.mutex);
    for (Connection& connection : table.known) {
        if (connection.entry == entry.name && connection.interfaceName == entry.interfaceName) {
            connection.hangUp = entry.hangUp;
            return connection.handle;
        }
    }
    // Counting starts at 1 because 0 means no connection.
    const auto handle = static_cast<HRASCONN>(table.known.size() + 1);
    table.known.push_back(Connection{handle, entry.name, entry.interfaceName, entry.hangUp});
    return handle;
}

// Copies the connection out under the lock: a reference could dangle as soon as another thread's
// HandleFor makes the vector grow.
bool FindConnection(HRASCONN handle, Connection& found) {
    ConnectionTable& table = Connections();
    std::lock_guard lock(table.mutex);
    if (handle == 0 || handle > table.known.size())
        return false;
    found = table.known[handle - 1];
    return true;
}

// Entries whose names do not fit a record are left out: cut short, they would name another entry.
std::vector<vlm::ras::PhoneBookEntry> ListableEntries(std::vector<vlm::ras::PhoneBookEntry> entries) {
    // A name of exactly 256 characters stays, since the record's field has 257 bytes.
    std::erase_if(entries, [](const auto& entry) { return entry.name.size() > RAS_MaxEntryName; });
    return entries;
}

// Cuts text to capacity - 1 and always terminates it, so capacity must be at least 1. The 129-byte
// device name field takes 128 characters.
void CopyText(char* target, std::size_t capacity, const std::string& text) {
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

// The size and copy rules the enumeration calls share.
template <class Record>
DWORD Deliver(const std::vector<Record>& records, Record* buffer, LPDWORD lpcb, LPDWORD count) {
    // A null buffer is accepted only together with a size of 0, the form that asks for the size.
    if (!lpcb || !count || (!buffer && *lpcb != 0))
        return ERROR_INVALID_PARAMETER;
    if (buffer && buffer->dwSize != sizeof(Record))
        return ERROR_INVALID_SIZE;
    const DWORD needed = static_cast<DWORD>(records.size() * sizeof(Record));
    // Two entry names need 2 * 264 = 528 bytes: a size of 0 or 264 gets 528 back with the error.
    // An empty list needs 0, so even the size query then succeeds.
    if (*lpcb < needed) {
        *lpcb = needed;
        *count = 0;
        return ERROR_BUFFER_TOO_SMALL;
    }
    if (!records.empty())
        std::memcpy(buffer, records.data(), needed);
    *lpcb = needed;
    *count = static_cast<DWORD>(records.size());
    return ERROR_SUCCESS;
}

} // namespace

// Reads the phone book and probes the interfaces anew on each call. The result of the read is
// ignored: without a default phone book the list is empty.
DWORD RasEnumConnectionsA(LPRASCONNA lprasconn, LPDWORD lpcb, LPDWORD lpcConnections) {
    std::vector<vlm::ras::PhoneBookEntry> entries;
    vlm::ras::ReadPhoneBook(vlm::ras::DefaultPhoneBookPath(), entries);
    std::vector<RASCONNA> records;
    for (const auto& entry : ListableEntries(std::move(entries))) {
        if (vlm::ras::InterfaceState(entry.interfaceName) == vlm::ras::LinkState::Missing)
            continue;
        RASCONNA& record = records.emplace_back(RASCONNA{});
        record.dwSize = sizeof(RASCONNA);
        // Enters the connection in the table, without which the status and hang-up calls would
        // refuse the handle.
        record.hrasconn = HandleFor(entry);
        CopyText(record.szEntryName, sizeof record.szEntryName, entry.name);
        CopyText(record.szDeviceName, sizeof record.szDeviceName, entry.interfaceName);
    }
    return Deliver(records, lprasconn, lpcb, lpcConnections);
}

DWORD RasEnumEntriesA(LPCSTR reserved, LPCSTR lpszPhonebook, LPRASENTRYNAMEA lprasentryname, LPDWORD lpcb,
                      LPDWORD lpcEntries) {
    if (reserved)
        return ERROR_INVALID_PARAMETER;
    std::vector<vlm::ras::PhoneBookEntry> entries;
    if (lpszPhonebook) {
        std::string path = lpszPhonebook;
        // The path may come with backslashes, which are ordinary file name characters here and
        // would not separate directories.
        std::replace(path.begin(), path.end(), '\\', '/');
        if (!vlm::ras::ReadPhoneBook(path, entries))
            return ERROR_CANNOT_OPEN_PHONEBOOK;
    } else {
        // No default phone book yet is one without entries.
        vlm::ras::ReadPhoneBook(vlm::ras::DefaultPhoneBookPath(), entries);
    }
    std::vector<RASENTRYNAMEA> records;
    for (const auto& entry : ListableEntries(std::move(entries))) {
        RASENTRYNAMEA& record = records.emplace_back(RASENTRYNAMEA{});
        record.dwSize = sizeof(RASENTRYNAMEA);
        CopyText(record.szEntryName, sizeof record.szEntryName, entry.name);
    }
    return Deliver(records, lprasentryname, lpcb, lpcEntries);
}

// Probes the interface again, so a handle still in the table is refused once its interface has
// gone.
DWORD RasGetConnectStatusA(HRASCONN hrasconn, LPRASCONNSTATUSA lprasconnstatus) {
    if (!lprasconnstatus)
        return ERROR_INVALID_PARAMETER;
    if (lprasconnstatus->dwSize != sizeof(RASCONNSTATUSA))
        return ERROR_INVALID_SIZE;
    Connection connection;
    if (!FindConnection(hrasconn, connection))
        return ERROR_INVALID_HANDLE;
    const vlm::ras::LinkState state = vlm::ras::InterfaceState(connection.interfaceName);
    if (state == vlm::ras::LinkState::Missing)
        return ERROR_INVALID_HANDLE;
    lprasconnstatus->rasconnstate =
        state == vlm::ras::LinkState::Connected ? RASCS_Connected : RASCS_ConnectDevice;
    lprasconnstatus->dwError = 0;
    // The device type is reported empty; the phone book holds none.
    CopyText(lprasconnstatus->szDeviceType, sizeof lprasconnstatus->szDeviceType, "");
    CopyText(lprasconnstatus->szDeviceName, sizeof lprasconnstatus->szDeviceName, connection.interfaceName);
    return ERROR_SUCCESS;
}

// Blocks until the command ends or kHangUpWait has passed. FindConnection has released the table's
// lock by then, so other calls go on meanwhile.
DWORD RasHangUpA(HRASCONN hrasconn) {
    Connection connection;
    if (!FindConnection(hrasconn, connection) ||
        vlm::ras::InterfaceState(connection.interfaceName) == vlm::ras::LinkState::Missing)
        return ERROR_INVALID_HANDLE;
    if (connection.hangUp.empty())
        return ERROR_NOT_SUPPORTED;
    return vlm::ras::RunHangUpCommand(connection.hangUp) ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}
