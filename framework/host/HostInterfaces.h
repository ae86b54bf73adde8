// The host application's services as the libraries call them: the logger and the system object,
// reached by interface id alone (see HostServices.h), and the script engine object, which the host
// hands to every GenerateScript. The host implements all three.
#pragma once

#include "framework/interfaces/LogTypes.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/Variant.h"
#include "platform/win32/WindowTypes.h"

#include <string_view>

struct IKVBBSTRArray;

// Records log entries. Write's type is a log type (LogTypes.h); pid is the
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

// A logger that may hold lines back writes them all to its file on Flush; a caller flushes before it
// shows a peer what it has logged. Implemented beside IKVBLogger by the host's logger.
struct IVLMLogFlush : IUnknown {
    static constexpr IID iid = MakeGuid("0818FFAA-E88D-45F1-BF91-092285B19579");
    // The failure of the write, or of an earlier write of held-back lines not yet reported.
    virtual HRESULT Flush() = 0;

protected:
    ~IVLMLogFlush() = default;
};

// A logger that takes an entry's texts as ANSI bytes: the entry IKVBLogger::Write writes for the same
// texts as BSTRs, without an offset, and without converting them there and back. Implemented beside
// IKVBLogger by the host's logger.
struct IVLMLogText : IUnknown {
    static constexpr IID iid = MakeGuid("27CF3103-1E0B-4FC8-9836-61139493B8DC");
    virtual HRESULT WriteText(LONG type, LONG pid, std::string_view source, std::string_view description) = 0;

protected:
    ~IVLMLogText() = default;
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

// The script engine object: rules and components write a rule's script into it, register the objects
// the script calls and run it. Code pieces are appended in call order with nothing between them.
struct IKVBScriptEngine : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("004C7B5C-0B19-4329-8F1F-B9BBCCF0E54C");
    // Flags 6 make object (through the dual interface that info describes, else its IDispatch) a
    // named item of the script; flags 0 with no object withdraw the name.
    virtual HRESULT PutItemInfo(BSTR name, ULONG flags, IUnknown* object, ITypeInfo* info) = 0;
    // Runs the script once; a failure means the run did not complete.
    virtual HRESULT Execute() = 0;
    virtual HRESULT get_Code(BSTR* code) = 0;
    // Appends to the script text.
    virtual HRESULT put_Code(BSTR code) = 0;
    virtual HRESULT get_Variable(BSTR* declarations) = 0;
    // Declares one global: a name, optionally followed by its initialiser (" new Object").
    virtual HRESULT put_Variable(BSTR declaration) = 0;
    virtual HRESULT StartRule(BSTR ruleName) = 0;
    virtual HRESULT EndRule() = 0;
    virtual HRESULT get_Rule(BSTR* ruleName) = 0;
    // Selects the scripting language by the class id of its engine.
    virtual HRESULT Prepare(const CLSID* language, LONG mode) = 0;
    virtual HRESULT ParseText() = 0;
    virtual HRESULT InitNew() = 0;
    virtual HRESULT Close() = 0;
    // Declares a variable of the component named script: before the component's fragment runs, the
    // script hands the variable object to the component's AddVariable under valueName.
    virtual HRESULT put_Variable2(BSTR script, BSTR name, BSTR valueName, BSTR object) = 0;

protected:
    ~IKVBScriptEngine() = default;
};

// Prepare has no entry: a class id pointer has no automation type.
template <> struct vlm::DispatchTable<IKVBScriptEngine> {
    static constexpr DispatchMember members[] = {
        DispMethod<&IKVBScriptEngine::PutItemInfo>("PutItemInfo", 1),
        DispMethod<&IKVBScriptEngine::Execute>("Execute", 2),
        DispGet<&IKVBScriptEngine::get_Code>("Code", 3),
        DispPut<&IKVBScriptEngine::put_Code>("Code", 3),
        DispGet<&IKVBScriptEngine::get_Variable>("Variable", 4),
        DispPut<&IKVBScriptEngine::put_Variable>("Variable", 4),
        DispMethod<&IKVBScriptEngine::StartRule>("StartRule", 5),
        DispMethod<&IKVBScriptEngine::EndRule>("EndRule", 6),
        DispGet<&IKVBScriptEngine::get_Rule>("Rule", 7),
        DispMethod<&IKVBScriptEngine::ParseText>("ParseText", 9),
        DispMethod<&IKVBScriptEngine::InitNew>("InitNew", 10),
        DispMethod<&IKVBScriptEngine::Close>("Close", 11),
        DispMethod<&IKVBScriptEngine::put_Variable2>("Variable2", 12).Optional(1),
    };
};

inline constexpr CLSID CLSID_KVBScriptEngine = MakeGuid("405AB773-007E-47A5-AACF-D8A00C528823");
