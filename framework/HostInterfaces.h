// The host application's logger and system object as the framework calls them. The host implements
// both; the libraries reach them by interface id alone (see HostServices.h).
#pragma once

#include "platform/com/Variant.h"
#include "platform/win32/WindowTypes.h"

struct IKVBBSTRArray;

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

// The logger's outgoing events, offered on its connection point: processId is the pid an entry was
// written for; value and data are the logger's own (the debugger passes them on unchanged).
struct IKVBLogEvents : IUnknown {
    static constexpr IID iid = MakeGuid("429EEFA8-381D-44ED-9647-F197584370FA");
    virtual HRESULT OnLogEvent(LONG processId, LONG value, VARIANT data) = 0;

protected:
    ~IKVBLogEvents() = default;
};

// The host's own services.
struct IKVBSystemObject : IUnknown {
    static constexpr IID iid = MakeGuid("8AFFCB2A-BFD5-4DFA-989E-F0EB63AD3E5E");
    // The process id to pass to the logger's Write.
    virtual HRESULT get_LoggerPID(LONG* pid) = 0;
    // Nonzero when the host wants the current message processed; asked once per message.
    virtual HRESULT get_CatchMessage(LONG* catchMessage) = 0;
    // No library calls it.
    virtual HRESULT Reserved() = 0;
    // The window of the host's script thread, which hands out the call-slot tables (HostCallSlot.h).
    virtual HRESULT get_Window(HWND* window) = 0;
    // The names of the configured mail accounts.
    virtual HRESULT get_AccountNames(IKVBBSTRArray** names) = 0;
    // What kind selects, written where value points: 1 a LONG, nonzero while the host processes its
    // queue; 2 a BSTR the caller frees, an account name; 3 the account array (IKVBUserArray*,
    // with a reference).
    virtual HRESULT GetValue(LONG kind, void* value) = 0;

protected:
    ~IKVBSystemObject() = default;
};
