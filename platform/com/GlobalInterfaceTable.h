// The global interface table: one process-wide place where an interface pointer is parked under a
// cookie so that any thread can fetch it. Apartments are not modelled, so nothing is marshalled:
// every thread gets the registered pointer itself.
#pragma once

#include "platform/com/Unknown.h"

struct IGlobalInterfaceTable : IUnknown {
    static constexpr IID iid = MakeGuid("00000146-0000-0000-C000-000000000046");
    // Adds a reference to unknown (an interface pointer of type riid) and stores it under a new
    // non-zero cookie, unique among the cookies registered. E_INVALIDARG without unknown or cookie.
    virtual HRESULT RegisterInterfaceInGlobal(IUnknown* unknown, REFIID riid, DWORD* cookie) = 0;
    // Drops the entry and releases its reference. E_INVALIDARG for a cookie not registered.
    virtual HRESULT RevokeInterfaceFromGlobal(DWORD cookie) = 0;
    // The registered pointer with a reference added; an riid other than the registered one is
    // answered by the object's QueryInterface. E_INVALIDARG (and *ppv null) for an unknown cookie.
    virtual HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** ppv) = 0;

protected:
    ~IGlobalInterfaceTable() = default;
};

inline constexpr IID IID_IGlobalInterfaceTable = IGlobalInterfaceTable::iid;
inline constexpr CLSID CLSID_StdGlobalInterfaceTable = MakeGuid("00000323-0000-0000-C000-000000000046");

namespace vlm {
// The process's one table; it lives until the process ends and keeps what is still registered.
ComPtr<IGlobalInterfaceTable> GetGlobalInterfaceTable();
} // namespace vlm
