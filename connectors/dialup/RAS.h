// KVBRAS: IKVBRAS (framework/interfaces/RASInterface.h) over the Remote Access Service library, loaded
// by the bare name "rasapi32.dll" at creation and freed with the object; the library is not linked.
//
// Decisions beyond the interface's contract:
// - IsConnected answers as IsConnEstablished, so DisconnectAll hangs up the connections of every entry
//   that has a connected one.
// - A list the library reports empty (success, no records) is an empty list, not a failure.
// - The second call's count is trusted only as far as the buffer reaches.
//
// One thread at a time: the object is made for an apartment and holds no locks.
#pragma once

#include "framework/interfaces/RASInterface.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"
#include "platform/ras/Ras.h"
#include "platform/win32/WindowTypes.h"

#include <cstddef>
#include <vector>

class CKVBRAS final : public vlm::ComClass<CKVBRAS, vlm::DispatchImpl<IKVBRAS>> {
public:
    static constexpr CLSID clsid = CLSID_KVBRAS;

    // The largest list answer taken: tens of thousands of records, far above any phone book; a larger
    // one is a broken library, not a list worth allocating for.
    static constexpr DWORD kMaxListBytes = 16u * 1024 * 1024;

    HRESULT FinalConstruct();
    void FinalRelease();

    HRESULT IsConnected(BSTR bstrName, LONG* bResult) override;
    HRESULT IsConnEstablished(BSTR bstrName, LONG* bResult) override;
    HRESULT get_Connections(IKVBBSTRArray** ppConnections) override;
    HRESULT get_Entries(IKVBBSTRArray** ppEntries) override;
    HRESULT DisconnectAll() override;

    // How a listing ended: with the records, or at which of its two calls it stopped.
    enum class Listing { Listed, SizingFailed, ReadingFailed };

private:
    Listing ListConnections(std::vector<RASCONNA>& connections) const;
    Listing ListEntries(std::vector<RASENTRYNAMEA>& entries) const;
    // The status call says RASCS_Connected.
    bool IsConnectionConnected(HRASCONN connection) const;
    HRESULT ListNames(bool connections, IKVBBSTRArray** names) const;

    HMODULE library_ = nullptr;
    RasEnumConnectionsAFunction enumConnections_ = nullptr;
    RasEnumEntriesAFunction enumEntries_ = nullptr;
    RasGetConnectStatusAFunction connectStatus_ = nullptr;
    RasHangUpAFunction hangUp_ = nullptr;
};
