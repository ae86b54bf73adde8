// IKVBScriptEngine: the script engine object that the host hands to rules and components, which
// write a rule's script into it, register the objects the script calls and run it.
//
// It lives here, with the host's engine, until the rule engine's folder exists; it moves there
// then, as the rule engine is the code that declares and uses it.
#pragma once

#include "platform/com/DispatchImpl.h"

// The JScript engine's class id: what Prepare accepts besides a null id.
inline constexpr CLSID CLSID_JScript = MakeGuid("F414C260-6AC0-11CF-B6D1-00AA00BBBB58");

struct IKVBScriptEngine : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("004C7B5C-0B19-4329-8F1F-B9BBCCF0E54C");
    // Flags other than 0 make object (through its dual interface that info describes, else its
    // IDispatch) a global of the script under name; 0 withdraws the name.
    virtual HRESULT PutItemInfo(BSTR name, ULONG flags, IUnknown* object, ITypeInfo* info) = 0;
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
    // Selects the language by the class id of its engine; a language without an engine fails.
    virtual HRESULT Prepare(const CLSID* language, LONG mode) = 0;
    virtual HRESULT ParseText() = 0;
    virtual HRESULT InitNew() = 0;
    virtual HRESULT Close() = 0;
    // Declares a variable of the component named script: the script hands it to the component's
    // AddVariable under valueName before the component runs.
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
