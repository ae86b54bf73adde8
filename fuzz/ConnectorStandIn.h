// The part of a connector stand-in that a fuzz target does not look at: it opens at once, has no
// time-out, error or terminator, and takes no raw reads or writes. A target adds the text reads and
// writes and Close.
#pragma once

#include "framework/interfaces/ConnectorInterface.h"
#include "platform/atl/ComClass.h"
#include "platform/com/DispatchImpl.h"

template <class T> class ConnectorStandInBase : public vlm::ComClass<T, vlm::DispatchImpl<IKVBConnector>> {
public:
    HRESULT Open(BSTR, BSTR, LONG, LONG) override { return S_OK; }
    HRESULT get_Timeout(LONG* timeout) override {
        *timeout = 0;
        return S_OK;
    }
    HRESULT put_Timeout(LONG) override { return S_OK; }
    HRESULT get_ErrorNo(LONG* errorNo) override {
        *errorNo = 0;
        return S_OK;
    }
    HRESULT get_ErrorStr(BSTR* errorStr) override {
        *errorStr = nullptr;
        return S_OK;
    }
    HRESULT Read(unsigned char**, LONG*) override { return E_NOTIMPL; }
    HRESULT Write(unsigned char*, LONG) override { return E_NOTIMPL; }
    HRESULT get_Terminator(BSTR* terminator) override {
        *terminator = nullptr;
        return S_OK;
    }
    HRESULT put_Terminator(BSTR) override { return S_OK; }
    HRESULT ReservedA(LONG, LONG, BSTR text) override {
        SysFreeString(text);
        return E_NOTIMPL;
    }
    HRESULT ReservedB(LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
};
