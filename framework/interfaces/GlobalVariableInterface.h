// IKVBGlobalVariable and IKVBGlobalVariableArray: the named text values every rule script of a run
// can read and write, and the list of them that a rule set keeps (its Variables). The classes live in the
// rule engine (engine/GlobalVariable.h, engine/GlobalVariableArray.h); placeholder expansion (Placeholders.h)
// reads them through these interfaces.
//
// A script engine sees each variable as the named item of its Name (script: Name.value) and the
// whole array as the named item "$_vlm_globals", between Register and UnRegister of the array.
#pragma once

#include "framework/host/HostInterfaces.h"
#include "platform/com/DispatchEx.h"

// The kind numbers (Type) of the six kinds.
enum KVBGlobalVariableKind : LONG {
    KVBVariableMessage = 0,
    KVBVariableSession = 1,
    KVBVariableProgram = 2,
    KVBVariableStartup = 3,
    KVBVariableRegistry = 4,
    KVBVariableTemporary = 5,
};

inline constexpr CLSID CLSID_KVBMessageVariable = MakeGuid("BB9F879E-44E3-45D8-AA92-0BC8032A816F");
inline constexpr CLSID CLSID_KVBSessionVariable = MakeGuid("C901D5E5-E692-43FB-8EDE-7BCEDDFD34C5");
inline constexpr CLSID CLSID_KVBProgramVariable = MakeGuid("8B3F72A4-7D1F-41B6-A9B3-65F6344CBB63");
inline constexpr CLSID CLSID_KVBStartupVariable = MakeGuid("77B3EA8A-BCA2-477A-8E68-A315C2FC0939");
inline constexpr CLSID CLSID_KVBRegistryVariable = MakeGuid("4FE2CFAE-CC86-4185-9E50-5046657ABEF2");
inline constexpr CLSID CLSID_KVBTempVariable = MakeGuid("450AD39E-42B5-4392-A7FE-3F745369C453");
inline constexpr CLSID CLSID_KVBGlobalVariableArray = MakeGuid("A5BB473F-A627-4BDB-BCF1-4EA5E186E426");

// One variable. Texts go in and out as copies; a null BSTR is the empty text.
struct IKVBGlobalVariable : IDispatchEx {
    using BaseInterface = IDispatchEx;
    static constexpr IID iid = MakeGuid("F95E8C9C-B769-47DF-9D77-19783128F794");
    // The current value; a put of null clears it. The registry kind keeps it in the registry.
    virtual HRESULT get_value(BSTR* value) = 0;
    virtual HRESULT put_value(BSTR value) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT get_DefaultValue(BSTR* value) = 0;
    virtual HRESULT put_DefaultValue(BSTR value) = 0;
    virtual HRESULT get_Comment(BSTR* comment) = 0;
    virtual HRESULT put_Comment(BSTR comment) = 0;
    // The kind number; only the temporary kind accepts a put (the others answer E_NOTIMPL).
    virtual HRESULT get_Type(LONG* type) = 0;
    virtual HRESULT put_Type(LONG type) = 0;
    virtual HRESULT get_Group(BSTR* group) = 0;
    virtual HRESULT put_Group(BSTR group) = 0;
    // Called by the array's owner with the array the variable belongs to; resets the value to
    // DefaultValue (the registry kind keeps its stored value).
    virtual HRESULT Initialize(IUnknown* owner) = 0;
    // Declares the variable in engine and makes it the named item of its Name (flags 6); the result
    // is that of PutItemInfo.
    virtual HRESULT EngineRegister(IKVBScriptEngine* engine) = 0;
    // The value becomes a copy of DefaultValue.
    virtual HRESULT Reset() = 0;

protected:
    ~IKVBGlobalVariable() = default;
};

template <> struct vlm::DispatchTable<IKVBGlobalVariable> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBGlobalVariable::get_value>("value", DISPID_VALUE),
        DispPut<&IKVBGlobalVariable::put_value>("value", DISPID_VALUE),
        DispGet<&IKVBGlobalVariable::get_Name>("Name", 1),
        DispPut<&IKVBGlobalVariable::put_Name>("Name", 1),
        DispGet<&IKVBGlobalVariable::get_DefaultValue>("DefaultValue", 2),
        DispPut<&IKVBGlobalVariable::put_DefaultValue>("DefaultValue", 2),
        DispGet<&IKVBGlobalVariable::get_Comment>("Comment", 3),
        DispPut<&IKVBGlobalVariable::put_Comment>("Comment", 3),
        DispGet<&IKVBGlobalVariable::get_Type>("Type", 4),
        DispPut<&IKVBGlobalVariable::put_Type>("Type", 4),
        DispGet<&IKVBGlobalVariable::get_Group>("Group", 5),
        DispPut<&IKVBGlobalVariable::put_Group>("Group", 5),
        DispMethod<&IKVBGlobalVariable::Initialize>("Initialize", 6),
        DispMethod<&IKVBGlobalVariable::EngineRegister>("EngineRegister", 7),
        DispMethod<&IKVBGlobalVariable::Reset>("Reset", 8),
    };
};

// The variables of a rule set, in order, with an index from name (ANSI bytes, case-sensitive) to
// variable. The list members behave as in every collection (PVArray.h); the index follows them:
// a name finds the variable added or replaced into the list last under it, and never one that has
// left the list. A variable with an empty name is listed but not indexed.
struct IKVBGlobalVariableArray : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("53A2C713-3BF6-4846-8D3F-E4A5542B24EA");
    virtual HRESULT get_Item(LONG index, IKVBGlobalVariable** variable) = 0;
    virtual HRESULT get_Size(LONG* size) = 0;
    virtual HRESULT put_Size(LONG size) = 0;
    // The variable the index gives for name, with a reference added; S_OK and *variable untouched
    // when no variable has that name.
    virtual HRESULT get_ItemByName(BSTR name, IKVBGlobalVariable** variable) = 0;
    // put_Item unless the same object is held already; its name is indexed again either way.
    virtual HRESULT put_ItemNew(IKVBGlobalVariable* variable, LONG* index) = 0;
    virtual HRESULT put_ItemAt(LONG index, IKVBGlobalVariable* variable) = 0;
    virtual HRESULT RemoveItem(IKVBGlobalVariable* variable) = 0;
    virtual HRESULT Clear() = 0;
    // EngineRegister of every variable in list order, then "$_vlm_globals" declared and made the
    // named item of the array (flags 6). S_OK.
    virtual HRESULT Register(IKVBScriptEngine* engine) = 0;
    // Withdraws every variable's name and "$_vlm_globals" (PutItemInfo with flags 0). S_OK.
    virtual HRESULT UnRegister(IKVBScriptEngine* engine) = 0;
    // Reset of every variable whose Type is type. S_OK.
    virtual HRESULT Reset(LONG type) = 0;
    // Appends the variable (null too), *index (when given) receiving its position; its name now
    // finds it.
    virtual HRESULT put_Item(IKVBGlobalVariable* variable, LONG* index) = 0;

protected:
    ~IKVBGlobalVariableArray() = default;
};

// put_Item has no entry (a put cannot hand back the index); scripts add through ItemNew.
template <> struct vlm::DispatchTable<IKVBGlobalVariableArray> {
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBGlobalVariableArray::get_Item>("Item", DISPID_VALUE),
        DispGet<&IKVBGlobalVariableArray::get_Size>("Size", 1),
        DispPut<&IKVBGlobalVariableArray::put_Size>("Size", 1),
        DispGet<&IKVBGlobalVariableArray::get_ItemByName>("ItemByName", 2),
        DispMethod<&IKVBGlobalVariableArray::put_ItemNew>("ItemNew", 3),
        DispPut<&IKVBGlobalVariableArray::put_ItemAt>("ItemAt", 4),
        DispMethod<&IKVBGlobalVariableArray::RemoveItem>("RemoveItem", 5),
        DispMethod<&IKVBGlobalVariableArray::Clear>("Clear", 6),
        DispMethod<&IKVBGlobalVariableArray::Register>("Register", 7),
        DispMethod<&IKVBGlobalVariableArray::UnRegister>("UnRegister", 8),
        DispMethod<&IKVBGlobalVariableArray::Reset>("Reset", 9),
    };
};
