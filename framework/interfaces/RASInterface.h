// IKVBRAS: dial-up networking as the Remote Access Service library "rasapi32.dll" reports it (class KVBRAS
// of the connectors library, reached by CLSID_KVBRAS). The account pages list its phone-book entries.
//
// Members (DISPIDs in brackets):
// - IsConnected [1] (entry name, out result): as IsConnEstablished.
// - IsConnEstablished [2] (entry name, out result): 1 when a connection of that entry (letter case
//   ignored; with an empty name, any connection) is connected, else 0.
// - Connections [3]: the entry names of the active connections, in the library's order.
// - Entries [4]: the entry names of the default phone book, in the library's order.
// - DisconnectAll [5]: hangs up every active connection that is connected.
// The lists are KVBBSTRArray objects the caller releases. A library call that fails gives E_FAIL, except
// in IsConnEstablished, which answers 0 when the library cannot size the list. Creating the class fails
// (E_FAIL) when the library or one of its four entry points is missing.
#pragma once

#include "framework/holders/BSTRArrayInterface.h"
#include "platform/com/DispatchTable.h"

inline constexpr CLSID CLSID_KVBRAS = MakeGuid("5D9983F1-E03C-4D5B-BC28-E75B6E000D08");

struct IKVBRAS : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("05C6020E-95A6-4A05-BCFA-A00189A2D7F7");
    virtual HRESULT IsConnected(BSTR bstrName, LONG* bResult) = 0;
    virtual HRESULT IsConnEstablished(BSTR bstrName, LONG* bResult) = 0;
    virtual HRESULT get_Connections(IKVBBSTRArray** ppConnections) = 0;
    virtual HRESULT get_Entries(IKVBBSTRArray** ppEntries) = 0;
    virtual HRESULT DisconnectAll() = 0;

protected:
    ~IKVBRAS() = default;
};

template <> struct vlm::DispatchTable<IKVBRAS> {
    static constexpr DispatchMember members[] = {
        DispMethod<&IKVBRAS::IsConnected>("IsConnected", 1),
        DispMethod<&IKVBRAS::IsConnEstablished>("IsConnEstablished", 2),
        DispGet<&IKVBRAS::get_Connections>("Connections", 3),
        DispGet<&IKVBRAS::get_Entries>("Entries", 4),
        DispMethod<&IKVBRAS::DisconnectAll>("DisconnectAll", 5),
    };
};
