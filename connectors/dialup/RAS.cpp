/*
 * Lists dial-up connections and phone-book entries, tells whether one is connected and hangs
 * connections up, through four functions looked up in a library loaded at run time. FinalConstruct
 * must succeed before the other methods run, because they call the function pointers without
 * checking them. Each request lists anew through List, which fills a vector of records; between
 * calls the object keeps just the library handle and the pointers. Names are compared as ANSI text
 * without regard to case and handed out as wide strings.
 */
#include "connectors/dialup/RAS.h"

#include "framework/layers/DescriptorText.h"
#include "framework/registration/ModuleRegistrator.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Library.h"
#include "platform/win32/RegistryHive.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char* kLibraryName = "rasapi32.dll";

// strnlen stops at the array's end, so a name that fills the array without a terminator is still
// read within bounds. The view points into the record and is valid only while that record stays
// where it is.
std::string_view EntryName(const char (&name)[RAS_MaxEntryName + 1]) {
    return {name, strnlen(name, sizeof name)};
}

// The function type is deduced from the member passed in, so the cast follows that member's
// declaration.
template <class Function> bool Take(HMODULE library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(GetProcAddress(library, name));
    return function != nullptr;
}

using Listing = CKVBRAS::Listing;

// The library's two-call listing: a one-record buffer to learn the size, then a buffer of that size.
template <class Record, class Call> Listing List(std::vector<Record>& records, const Call& call) {
    records.clear();
    Record one{};
    // The library reads dwSize to learn which record layout the caller was built for, so it is set
    // before each of the two calls, in the first record only.
    one.dwSize = sizeof(Record);
    DWORD size = sizeof(Record);
    DWORD count = 0;
    const DWORD sizing = call(&one, &size, &count);
    if (sizing == ERROR_SUCCESS && count == 0)
        return Listing::Listed;
    // One record already fits the first buffer, so the size is set to one record and the second
    // call reads it again; the contents of one are not used.
    if (sizing == ERROR_SUCCESS && count == 1)
        size = sizeof(Record);
    else if (sizing != ERROR_SUCCESS && sizing != ERROR_BUFFER_TOO_SMALL)
        return Listing::SizingFailed;
    // A size of 0 would leave the vector empty and make records[0] below invalid.
    if (size == 0 || size > CKVBRAS::kMaxListBytes)
        return Listing::SizingFailed;

    // Rounded up to whole records: with records of 400 bytes, an answer of 1000 bytes gets 3
    // records, room for 1200.
    records.resize((size + sizeof(Record) - 1) / sizeof(Record));
    records[0].dwSize = sizeof(Record);
    count = 0;
    if (call(records.data(), &size, &count) != ERROR_SUCCESS) {
        records.clear();
        return Listing::ReadingFailed;
    }
    // The list may have changed between the calls, so the vector is cut to the second count, and a
    // count above its length leaves it as it is.
    records.resize(std::min<std::size_t>(count, records.size()));
    return Listing::Listed;
}

} // namespace

HRESULT CKVBRAS::FinalConstruct() {
    library_ = LoadLibraryA(kLibraryName);
    if (!library_)
        return E_FAIL;
    // The lookups stop at the first missing function, and a single missing one fails the creation.
    const bool complete = Take(library_, "RasEnumConnectionsA", enumConnections_) &&
                          Take(library_, "RasEnumEntriesA", enumEntries_) &&
                          Take(library_, "RasGetConnectStatusA", connectStatus_) &&
                          Take(library_, "RasHangUpA", hangUp_);
    return complete ? S_OK : E_FAIL;
}

void CKVBRAS::FinalRelease() {
    if (library_)
        FreeLibrary(library_);
    library_ = nullptr;
}

CKVBRAS::Listing CKVBRAS::ListConnections(std::vector<RASCONNA>& connections) const {
    return List(connections, [this](RASCONNA* buffer, DWORD* size, DWORD* count) {
        return enumConnections_(buffer, size, count);
    });
}

CKVBRAS::Listing CKVBRAS::ListEntries(std::vector<RASENTRYNAMEA>& entries) const {
    // The two null arguments are the reserved one and the phone-book path, where null selects the
    // default phone book.
    return List(entries, [this](RASENTRYNAMEA* buffer, DWORD* size, DWORD* count) {
        return enumEntries_(nullptr, nullptr, buffer, size, count);
    });
}

bool CKVBRAS::IsConnectionConnected(HRASCONN connection) const {
    RASCONNSTATUSA status{};
    status.dwSize = sizeof status;
    return connectStatus_(connection, &status) == ERROR_SUCCESS && status.rasconnstate == RASCS_Connected;
}

HRESULT CKVBRAS::IsConnected(BSTR bstrName, LONG* bResult) {
    return IsConnEstablished(bstrName, bResult);
}

// The result starts at 0 and becomes 1 at the first matching connection that is up. An empty name
// matches every connection, so it asks whether anything is connected at all. A null bResult is
// accepted.
HRESULT CKVBRAS::IsConnEstablished(BSTR bstrName, LONG* bResult) {
    if (bResult)
        *bResult = 0;
    std::vector<RASCONNA> connections;
    switch (ListConnections(connections)) {
    // A failed sizing call counts as "not connected", while a failure of the second call is an
    // error.
    case Listing::SizingFailed:
        return S_OK;
    case Listing::ReadingFailed:
        return E_FAIL;
    case Listing::Listed:
        break;
    }
    const std::string name = KVBAnsiText(bstrName);
    for (const RASCONNA& connection : connections) {
        if (!name.empty() && !vlm::EqualsNoCase(EntryName(connection.szEntryName), name))
            continue;
        if (IsConnectionConnected(connection.hrasconn)) {
            if (bResult)
                *bResult = 1;
            break;
        }
    }
    return S_OK;
}

HRESULT CKVBRAS::ListNames(bool connections, IKVBBSTRArray** names) const {
    if (names)
        *names = nullptr;
    // The views in found point into the two record vectors, which are declared out here so that
    // they outlive the branches that fill them.
    std::vector<std::string_view> found;
    std::vector<RASCONNA> connectionRecords;
    std::vector<RASENTRYNAMEA> entryRecords;
    if (connections) {
        if (ListConnections(connectionRecords) != Listing::Listed)
            return E_FAIL;
        for (const RASCONNA& record : connectionRecords)
            found.push_back(EntryName(record.szEntryName));
    } else {
        if (ListEntries(entryRecords) != Listing::Listed)
            return E_FAIL;
        for (const RASENTRYNAMEA& record : entryRecords)
            found.push_back(EntryName(record.szEntryName));
    }
    ComPtr<IKVBBSTRArray> array;
    // When the array object can't be created, the caller gets S_OK with a null array.
    if (FAILED(KVBCreateSystemInstance(CLSID_KVBBSTRArray, uuidof<IKVBBSTRArray>(),
                                       reinterpret_cast<void**>(array.ReleaseAndGetAddressOf()))))
        return S_OK;
    for (std::string_view name : found) {
        vlm::Bstr text(vlm::AnsiToWide(name));
        array->put_Item(text.Get(), nullptr);
    }
    if (names)
        *names = array.Detach();
    return S_OK;
}

HRESULT CKVBRAS::get_Connections(IKVBBSTRArray** ppConnections) {
    return ListNames(true, ppConnections);
}

HRESULT CKVBRAS::get_Entries(IKVBBSTRArray** ppEntries) {
    return ListNames(false, ppEntries);
}

// Works through one listing taken at the start, but asks IsConnected by name for each record,
// which lists the connections again. The hang-up goes by the record's own handle.
HRESULT CKVBRAS::DisconnectAll() {
    std::vector<RASCONNA> connections;
    if (ListConnections(connections) != Listing::Listed)
        return E_FAIL;
    for (const RASCONNA& connection : connections) {
        vlm::Bstr name(vlm::AnsiToWide(EntryName(connection.szEntryName)));
        LONG connected = 0;
        IsConnected(name.Get(), &connected);
        if (connected)
            hangUp_(connection.hrasconn);
    }
    return S_OK;
}
