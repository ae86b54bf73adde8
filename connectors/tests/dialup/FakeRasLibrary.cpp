// The KVBRAS tests' dial-up library; built once with all four entry points and once without RasHangUpA.
#include "connectors/tests/dialup/FakeRasControl.h"

#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>

// C linkage keeps the names unmangled and default visibility exports them, so that they can be
// looked up by name in the loaded library.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

FakeRasControl control;
// The next listing call is a caller's first, sizing one; it is not after an answer that leads a caller
// on to a second call.
bool sizingNext = true;

// Cuts a long name at RAS_MaxEntryName characters; target needs room for one more, the terminator.
void CopyName(char* target, const std::string& name) {
    const std::size_t length = std::min<std::size_t>(name.size(), RAS_MaxEntryName);
    std::memcpy(target, name.data(), length);
    target[length] = '\0';
}

// Both listings end here: total is the length of the list, and fill writes record i into the
// caller's buffer.
template <class Record, class Fill>
DWORD Answer(std::size_t total, Record* buffer, LPDWORD lpcb, LPDWORD count, const Fill& fill) {
    ++control.listingCalls;
    // Refused before sizingNext is touched, so a call with a wrong record size is counted but
    // doesn't use up the sizing turn.
    if (!buffer || buffer->dwSize != sizeof(Record)) {
        control.wrongSizeSeen = true;
        return ERROR_INVALID_SIZE;
    }
    const DWORD needed = static_cast<DWORD>(total * sizeof(Record));
    const bool sizing = sizingNext;
    // Sizing and second calls alternate. An empty list leaves nothing to fetch, so the call after
    // it is a sizing one again; the two failing cases below put the flag back for the same reason.
    sizingNext = !sizing || total == 0;
    if (sizing) {
        switch (control.sizing) {
        case FakeRasControl::Sizing::AsTheLibrary:
            break;
        // Writes record 0 alone, while count and size speak for the whole list: with three entries
        // the count is 3 and two of them are still unwritten.
        case FakeRasControl::Sizing::SuccessWithAllCounted:
            if (total > 0)
                fill(buffer, 0);
            *lpcb = needed;
            *count = static_cast<DWORD>(total);
            return ERROR_SUCCESS;
        case FakeRasControl::Sizing::TooSmallOfSizeZero:
            sizingNext = true;
            *lpcb = 0;
            return ERROR_BUFFER_TOO_SMALL;
        case FakeRasControl::Sizing::Failure:
            sizingNext = true;
            return ERROR_CANNOT_OPEN_PHONEBOOK;
        }
    } else if (control.failSecondCall) {
        // Size and count keep the caller's values.
        return ERROR_CANNOT_OPEN_PHONEBOOK;
    }
    // Three records against a buffer for one end here with the size of three and a count of 0. A
    // single record fits at once, and an empty list needs 0 bytes and succeeds.
    if (*lpcb < needed) {
        *lpcb = needed;
        *count = 0;
        return ERROR_BUFFER_TOO_SMALL;
    }
    // overCount is added on a second call only: two records and an overCount of 1 report 3, while
    // the size still covers two.
    for (std::size_t i = 0; i < total; ++i)
        fill(buffer, i);
    *lpcb = needed;
    *count = static_cast<DWORD>(total) + (sizing ? 0 : control.overCount);
    return ERROR_SUCCESS;
}

} // namespace

// A fresh control block for each test.
FAKE_EXPORT FakeRasControl* FakeRasFreshControl() {
    // Resets the one block in place, so a pointer from an earlier call stays valid but sees the
    // new state. The turn is reset too, since a test may end between a sizing call and its second
    // call.
    control = FakeRasControl{};
    sizingNext = true;
    return &control;
}

FAKE_EXPORT DWORD RasEnumConnectionsA(LPRASCONNA lprasconn, LPDWORD lpcb, LPDWORD lpcConnections) {
    return Answer(control.connections.size(), lprasconn, lpcb, lpcConnections,
                  [](RASCONNA* records, std::size_t i) {
                      records[i].dwSize = sizeof(RASCONNA);
                      records[i].hrasconn = control.connections[i].handle;
                      CopyName(records[i].szEntryName, control.connections[i].entry);
                  });
}

FAKE_EXPORT DWORD RasEnumEntriesA(LPCSTR reserved, LPCSTR phoneBook, LPRASENTRYNAMEA lprasentryname,
                                  LPDWORD lpcb, LPDWORD lpcEntries) {
    // Turned away before Answer, so such a call isn't counted in listingCalls.
    if (reserved || phoneBook)
        return ERROR_INVALID_PARAMETER;
    return Answer(control.entries.size(), lprasentryname, lpcb, lpcEntries,
                  [](RASENTRYNAMEA* records, std::size_t i) {
                      records[i].dwSize = sizeof(RASENTRYNAMEA);
                      CopyName(records[i].szEntryName, control.entries[i]);
                  });
}

FAKE_EXPORT DWORD RasGetConnectStatusA(HRASCONN hrasconn, LPRASCONNSTATUSA status) {
    if (status->dwSize != sizeof(RASCONNSTATUSA)) {
        control.wrongSizeSeen = true;
        return ERROR_INVALID_SIZE;
    }
    // Looks at the list as it is now, so a test can change a connection's state between two calls.
    // Only rasconnstate is written.
    for (const FakeRasConnection& connection : control.connections) {
        if (connection.handle == hrasconn) {
            status->rasconnstate = connection.state;
            return ERROR_SUCCESS;
        }
    }
    return ERROR_INVALID_HANDLE;
}

#ifndef FAKE_RAS_WITHOUT_HANG_UP
// Notes the handle, known or not, and leaves connections alone: a later listing still shows the
// connection unless the test removes it.
FAKE_EXPORT DWORD RasHangUpA(HRASCONN hrasconn) {
    control.hungUp.push_back(hrasconn);
    return ERROR_SUCCESS;
}
#endif
