// IDispatchEx: dispatch with members that can be added, enumerated and deleted at run time,
// the form in which script objects reach our code.
#pragma once

#include "platform/com/Dispatch.h"

struct IServiceProvider : IUnknown {
    static constexpr IID iid = MakeGuid("6D5140C1-7436-11CE-8034-00AA006009FA");
    virtual HRESULT QueryService(REFGUID service, REFIID riid, void** object) = 0;

protected:
    ~IServiceProvider() = default;
};

inline constexpr DWORD fdexNameCaseSensitive = 0x00000001;
inline constexpr DWORD fdexNameEnsure = 0x00000002;
inline constexpr DWORD fdexNameImplicit = 0x00000004;
inline constexpr DWORD fdexNameCaseInsensitive = 0x00000008;
inline constexpr DWORD fdexNameInternal = 0x00000010;
inline constexpr DWORD fdexNameNoDynamicProperties = 0x00000020;
inline constexpr DWORD fdexEnumDefault = 0x00000001;
inline constexpr DWORD fdexEnumAll = 0x00000002;

inline constexpr DWORD fdexPropCanGet = 0x00000001;
inline constexpr DWORD fdexPropCannotGet = 0x00000002;
inline constexpr DWORD fdexPropCanPut = 0x00000004;
inline constexpr DWORD fdexPropCannotPut = 0x00000008;
inline constexpr DWORD fdexPropCanCall = 0x00000100;
inline constexpr DWORD fdexPropCannotCall = 0x00000200;

struct IDispatchEx : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("A6EF9860-C720-11D0-9337-00A0C90DCAA9");
    virtual HRESULT GetDispID(BSTR name, DWORD flags, DISPID* id) = 0;
    virtual HRESULT InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* excepInfo, IServiceProvider* caller) = 0;
    virtual HRESULT DeleteMemberByName(BSTR name, DWORD flags) = 0;
    virtual HRESULT DeleteMemberByDispID(DISPID id) = 0;
    virtual HRESULT GetMemberProperties(DISPID id, DWORD fetch, DWORD* properties) = 0;
    virtual HRESULT GetMemberName(DISPID id, BSTR* name) = 0;
    virtual HRESULT GetNextDispID(DWORD flags, DISPID id, DISPID* next) = 0;
    virtual HRESULT GetNameSpaceParent(IUnknown** parent) = 0;

protected:
    ~IDispatchEx() = default;
};
