// The Active Scripting interfaces: IActiveScriptSite, what a script engine asks of its host, notably the
// objects behind the names the host added to the script; IActiveScript and IActiveScriptParse, what a
// host asks of a language engine; IActiveScriptError, how an engine describes a failure to its site.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/TypeInfo.h"

enum SCRIPTSTATE : int32_t {
    SCRIPTSTATE_UNINITIALIZED = 0,
    SCRIPTSTATE_STARTED = 1,
    SCRIPTSTATE_CONNECTED = 2,
    SCRIPTSTATE_DISCONNECTED = 3,
    SCRIPTSTATE_CLOSED = 4,
    SCRIPTSTATE_INITIALIZED = 5,
};

// GetItemInfo's return mask.
inline constexpr DWORD SCRIPTINFO_IUNKNOWN = 0x00000001;
inline constexpr DWORD SCRIPTINFO_ITYPEINFO = 0x00000002;

// Named item flags.
inline constexpr DWORD SCRIPTITEM_ISVISIBLE = 0x00000002;
inline constexpr DWORD SCRIPTITEM_ISSOURCE = 0x00000004;
inline constexpr DWORD SCRIPTITEM_GLOBALMEMBERS = 0x00000008;
inline constexpr DWORD SCRIPTITEM_ISPERSISTENT = 0x00000040;
inline constexpr DWORD SCRIPTITEM_CODEONLY = 0x00000200;
inline constexpr DWORD SCRIPTITEM_NOCODE = 0x00000400;

// ParseScriptText's flags.
inline constexpr DWORD SCRIPTTEXT_ISVISIBLE = 0x00000002;
inline constexpr DWORD SCRIPTTEXT_ISEXPRESSION = 0x00000020;
inline constexpr DWORD SCRIPTTEXT_ISPERSISTENT = 0x00000040;

enum SCRIPTTHREADSTATE : int32_t {
    SCRIPTTHREADSTATE_NOTINSCRIPT = 0,
    SCRIPTTHREADSTATE_RUNNING = 1,
};
using SCRIPTTHREADID = DWORD;

// An engine answers this when it has told its site of the failure through OnScriptError.
inline constexpr HRESULT SCRIPT_E_REPORTED = static_cast<HRESULT>(0x80020101);

struct IActiveScriptError : IUnknown {
    static constexpr IID iid = MakeGuid("EAE1BA61-A4ED-11CF-8F20-00805F2CD064");
    // The failure: source (the language), description and scode. The caller frees the BSTRs.
    virtual HRESULT GetExceptionInfo(EXCEPINFO* info) = 0;
    // Line numbers count from 0; a position the engine does not know is 0.
    virtual HRESULT GetSourcePosition(DWORD* sourceContext, ULONG* lineNumber, LONG* charPosition) = 0;
    virtual HRESULT GetSourceLineText(BSTR* sourceLine) = 0;

protected:
    ~IActiveScriptError() = default;
};

struct IActiveScriptSite : IUnknown {
    static constexpr IID iid = MakeGuid("DB01A1E3-A42B-11CF-8F20-00805F2CD064");
    virtual HRESULT GetLCID(LCID* lcid) = 0;
    // The object and/or type information of a named item, as the mask asks; the outputs not
    // asked for are set to null. TYPE_E_ELEMENTNOTFOUND for a name that is not an item.
    virtual HRESULT GetItemInfo(LPCOLESTR name, DWORD returnMask, IUnknown** item, ITypeInfo** info) = 0;
    virtual HRESULT GetDocVersionString(BSTR* version) = 0;
    virtual HRESULT OnScriptTerminate(const VARIANT* result, const EXCEPINFO* excepInfo) = 0;
    virtual HRESULT OnStateChange(SCRIPTSTATE state) = 0;
    virtual HRESULT OnScriptError(IActiveScriptError* error) = 0;
    virtual HRESULT OnEnterScript() = 0;
    virtual HRESULT OnLeaveScript() = 0;

protected:
    ~IActiveScriptSite() = default;
};

inline constexpr IID IID_IActiveScriptSite = IActiveScriptSite::iid;

// A language engine. The site gives it the objects of its named items (GetItemInfo); state
// STARTED runs the code parsed so far, INITIALIZED makes it ready to run that code again.
struct IActiveScript : IUnknown {
    static constexpr IID iid = MakeGuid("BB1A2AE1-A4F9-11CF-8F20-00805F2CD064");
    virtual HRESULT SetScriptSite(IActiveScriptSite* site) = 0;
    virtual HRESULT GetScriptSite(REFIID iid, void** site) = 0;
    virtual HRESULT SetScriptState(SCRIPTSTATE state) = 0;
    virtual HRESULT GetScriptState(SCRIPTSTATE* state) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT AddNamedItem(LPCOLESTR name, DWORD flags) = 0;
    virtual HRESULT AddTypeLib(REFGUID libid, DWORD major, DWORD minor, DWORD flags) = 0;
    virtual HRESULT GetScriptDispatch(LPCOLESTR itemName, IDispatch** dispatch) = 0;
    virtual HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID* thread) = 0;
    virtual HRESULT GetScriptThreadID(DWORD win32Thread, SCRIPTTHREADID* thread) = 0;
    virtual HRESULT GetScriptThreadState(SCRIPTTHREADID thread, SCRIPTTHREADSTATE* state) = 0;
    virtual HRESULT InterruptScriptThread(SCRIPTTHREADID thread, const EXCEPINFO* info, DWORD flags) = 0;
    virtual HRESULT Clone(IActiveScript** script) = 0;

protected:
    ~IActiveScript() = default;
};

struct IActiveScriptParse : IUnknown {
    static constexpr IID iid = MakeGuid("BB1A2AE2-A4F9-11CF-8F20-00805F2CD064");
    virtual HRESULT InitNew() = 0;
    virtual HRESULT AddScriptlet(LPCOLESTR defaultName, LPCOLESTR code, LPCOLESTR itemName,
                                 LPCOLESTR subItemName, LPCOLESTR eventName, LPCOLESTR delimiter,
                                 DWORD sourceContextCookie, ULONG startingLineNumber, DWORD flags, BSTR* name,
                                 EXCEPINFO* info) = 0;
    virtual HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR itemName, IUnknown* context,
                                    LPCOLESTR delimiter, DWORD sourceContextCookie, ULONG startingLineNumber,
                                    DWORD flags, VARIANT* result, EXCEPINFO* info) = 0;

protected:
    ~IActiveScriptParse() = default;
};
