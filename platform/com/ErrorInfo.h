// Error information: the text, source and help that travel beside a failed HRESULT.
//
// A failing method fills an error object (CreateErrorInfo), hands it to its thread with
// SetErrorInfo and returns the HRESULT; the caller takes it with GetErrorInfo right after the
// call. One slot per thread; objects never cross threads through it.
#pragma once

#include "platform/com/Unknown.h"

struct IErrorInfo : IUnknown {
    static constexpr IID iid = MakeGuid("1CF2B120-547D-101B-8E65-08002B2BD119");
    // The IID of the interface that defined the error; GUID_NULL when none was set.
    virtual HRESULT GetGUID(GUID* guid) = 0;
    // Each text getter hands out a new BSTR, null when the text was never set.
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;

protected:
    ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
    static constexpr IID iid = MakeGuid("22F03340-547D-101B-8E65-08002B2BD119");
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    // Each text setter copies the text; null clears it.
    virtual HRESULT SetSource(LPOLESTR source) = 0;
    virtual HRESULT SetDescription(LPOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD helpContext) = 0;

protected:
    ~ICreateErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
    static constexpr IID iid = MakeGuid("DF0B3D60-548F-101B-8E65-08002B2BD119");
    // S_OK when methods of riid set error info on failure, S_FALSE otherwise.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

inline constexpr IID IID_IErrorInfo = IErrorInfo::iid;
inline constexpr IID IID_ICreateErrorInfo = ICreateErrorInfo::iid;
inline constexpr IID IID_ISupportErrorInfo = ISupportErrorInfo::iid;

// A new, empty error object that answers ICreateErrorInfo and IErrorInfo. E_INVALIDARG when
// errorInfo is null.
HRESULT CreateErrorInfo(ICreateErrorInfo** errorInfo);
// Replaces the calling thread's error object (releasing the old one); null clears the slot.
// reserved is ignored.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* errorInfo);
// Hands the calling thread's error object to the caller and clears the slot: S_OK with the
// object, S_FALSE with null when there is none. E_INVALIDARG when errorInfo is null.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** errorInfo);
