// IKVBGlobalVariableArray: the global variables of a rule set, which every rule script of a run can
// read and write (registered in each engine as "$_vlm_globals" and one item per variable). The rule
// set keeps one for its rules; the variable classes implement the interfaces.
#pragma once

#include "framework/HostInterfaces.h"

struct IKVBGlobalVariable;

struct IKVBGlobalVariableArray : IDispatch {
    using BaseInterface = IDispatch;
    static constexpr IID iid = MakeGuid("53A2C713-3BF6-4846-8D3F-E4A5542B24EA");
    virtual HRESULT get_Item(LONG index, IKVBGlobalVariable** variable) = 0;
    virtual HRESULT get_Size(LONG* size) = 0;
    virtual HRESULT put_Size(LONG size) = 0;
    // Nothing comes back for a name no variable has.
    virtual HRESULT get_ItemByName(BSTR name, IKVBGlobalVariable** variable) = 0;
    virtual HRESULT put_ItemNew(IKVBGlobalVariable* variable, LONG* index) = 0;
    virtual HRESULT put_ItemAt(LONG index, IKVBGlobalVariable* variable) = 0;
    virtual HRESULT RemoveItem(IKVBGlobalVariable* variable) = 0;
    virtual HRESULT Clear() = 0;
    // Makes every variable and the array itself named items of the engine; UnRegister withdraws them.
    virtual HRESULT Register(IKVBScriptEngine* engine) = 0;
    virtual HRESULT UnRegister(IKVBScriptEngine* engine) = 0;
    // Resets the value of every variable of the kind.
    virtual HRESULT Reset(LONG kind) = 0;
    virtual HRESULT put_Item(IKVBGlobalVariable* variable, LONG* index) = 0;

protected:
    ~IKVBGlobalVariableArray() = default;
};
