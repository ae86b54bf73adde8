// The automation objects of the two locator programs as their drivers (LocatorProcessor.h) call them:
// dual interfaces whose own slots follow IDispatch's in the order below. The drivers call through the
// slots; the programs live outside the system and are reached only by class id.
//
// Setting the query starts a lookup; the lookup state reads 3 once it has finished, and only then are
// the answer fields read.
#pragma once

#include "platform/com/Dispatch.h"

inline constexpr CLSID CLSID_FindrelLocator = MakeGuid("D0643900-D855-46A8-8020-535DD5A07C43");
inline constexpr CLSID CLSID_QuorrimLocator = MakeGuid("B02C7FFE-BABE-4431-B5CB-A737AE772E3A");

// The lookup state that means the answer fields are ready.
inline constexpr LONG kKVBLocatorFinished = 3;

// The Findrel program: looks up an e-mail address.
struct IFindrelLocator : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("4BA2AFDF-8FF8-42AA-822A-B5C6CBCF8C34");
    // Not called by the driver.
    virtual HRESULT get_Email(BSTR* address) = 0;
    virtual HRESULT put_Email(BSTR address) = 0;
    virtual HRESULT get_Result(BSTR* text) = 0;
    virtual HRESULT get_Status(LONG* state) = 0;
    virtual HRESULT get_Country(BSTR* text) = 0;
    virtual HRESULT get_Code(BSTR* text) = 0;
    virtual HRESULT get_Owner(BSTR* text) = 0;
    virtual HRESULT get_Address(BSTR* text) = 0;
    virtual HRESULT get_Info(BSTR* text) = 0;
    virtual HRESULT get_State(BSTR* text) = 0;

protected:
    ~IFindrelLocator() = default;
};

// The Quorrim program: looks up a host name or address.
struct IQuorrimLocator : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("035982ED-BFE1-45E3-8C10-77CF8B54E346");
    // Not called by the driver.
    virtual HRESULT get_Host(BSTR* host) = 0;
    virtual HRESULT put_Host(BSTR host) = 0;
    virtual HRESULT get_Result(BSTR* text) = 0;
    virtual HRESULT get_Status(LONG* state) = 0;
    virtual HRESULT get_Country(BSTR* text) = 0;
    virtual HRESULT get_Code(BSTR* text) = 0;
    virtual HRESULT get_IP(BSTR* text) = 0;
    virtual HRESULT get_Info(BSTR* text) = 0;
    virtual HRESULT get_State(BSTR* text) = 0;

protected:
    ~IQuorrimLocator() = default;
};
