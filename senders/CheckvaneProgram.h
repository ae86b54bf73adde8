// The automation object of the Checkvane program as its driver (CheckvaneProcessor.h) calls it: a dual
// interface whose own slots follow IDispatch's in the order below. Setting the address starts the
// check; the state reads 3 once it has finished. The program lives outside the system and is reached
// only by class id.
#pragma once

#include "platform/com/Dispatch.h"

inline constexpr CLSID CLSID_CheckvaneVerifier = MakeGuid("35AAD63C-6492-4A70-82EA-765B5DF87FD4");

// The state that means the result is ready.
inline constexpr LONG kKVBCheckvaneFinished = 3;

struct ICheckvaneVerifier : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("1F341F9F-2740-4C33-B713-4FAA55D8E86A");
    virtual HRESULT put_Email(BSTR address) = 0;
    // Not called by the driver.
    virtual HRESULT get_Email(BSTR* address) = 0;
    virtual HRESULT get_State(LONG* state) = 0;
    // Not called by the driver.
    virtual HRESULT get_Progress(LONG* percent) = 0;
    // Not called by the driver.
    virtual HRESULT Cancel() = 0;
    virtual HRESULT get_Result(BSTR* text) = 0;
    virtual HRESULT get_Log(BSTR* text) = 0;
    virtual HRESULT get_Comment(BSTR* text) = 0;

protected:
    ~ICheckvaneVerifier() = default;
};
