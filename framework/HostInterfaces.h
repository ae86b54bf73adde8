// The host application's logger and system object as the framework calls them. The host implements
// both; the libraries reach them by interface id alone (see HostServices.h).
#pragma once

#include "platform/com/Variant.h"

// Records log entries. Write's type is a debug log type, or -1 for a bare start mark; pid is the
// system object's LoggerPID; offset, when given, receives the entry's position in the log.
struct IKVBLogger : IUnknown {
    static constexpr IID iid = MakeGuid("A6113C8B-8235-4AD5-9DF1-932AD94C7ED6");
    virtual HRESULT get_Filename(BSTR* name) = 0;
    virtual HRESULT put_Filename(BSTR name) = 0;
    virtual HRESULT Open() = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT Write(LONG lType, LONG lPID, BSTR bstrSource, BSTR bstrDescription, VARIANT* pOffset) = 0;

protected:
    ~IKVBLogger() = default;
};

// The host's own services. Its further slots (the message flag, the host thread's window, the
// account names and values) follow get_LoggerPID and join this declaration with their first user.
struct IKVBSystemObject : IUnknown {
    static constexpr IID iid = MakeGuid("8AFFCB2A-BFD5-4DFA-989E-F0EB63AD3E5E");
    virtual HRESULT get_LoggerPID(LONG* pid) = 0;

protected:
    ~IKVBSystemObject() = default;
};
