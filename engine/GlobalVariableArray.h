// CKVBGlobalVariableArray (coclass KVBGlobalVariableArray): the global variables of a rule set, the
// dispatch form of the collection template (PVArray.h) over IKVBGlobalVariable, with a name index
// for ItemByName and placeholder expansion, and the calls that show every variable to a script
// engine before a run and withdraw them afterwards.
//
// The index maps a name (the variable's Name as ANSI bytes, compared byte by byte) to one listed
// variable. put_Item, ItemNew (whether or not it adds) and ItemAt index the variable they are given
// under its current Name, replacing the entry of that name, so the newest variable of a name wins.
// The index never names a variable that has left the list: when RemoveItem, ItemAt, Size put or
// Clear drops the last listed reference of a variable, every entry naming it goes, and each of those
// names falls to the last listed variable that now has it, if any. A load (stream or text) indexes
// the loaded variables in list order. An empty name is never indexed. The variable classes have no
// persistence interface, so the stream and text forms carry no variable records.
#pragma once

#include "framework/holders/PVArray.h"
#include "framework/interfaces/GlobalVariableInterface.h"
#include "framework/text/UnknownStringTree.h"
#include "platform/com/Bstr.h"

#include <vector>

class CKVBGlobalVariableArray final
    : public CPvxPVArrayDispatchImpl<CKVBGlobalVariableArray, IKVBGlobalVariableArray, IKVBGlobalVariable,
                                     CLSID_KVBGlobalVariableArray> {
    using List = CPvxPVArrayDispatchImpl<CKVBGlobalVariableArray, IKVBGlobalVariableArray, IKVBGlobalVariable,
                                         CLSID_KVBGlobalVariableArray>;

public:
    HRESULT put_Size(LONG size) override;
    HRESULT get_ItemByName(BSTR name, IKVBGlobalVariable** variable) override;
    HRESULT put_ItemNew(IKVBGlobalVariable* variable, LONG* index) override;
    HRESULT put_ItemAt(LONG index, IKVBGlobalVariable* variable) override;
    HRESULT RemoveItem(IKVBGlobalVariable* variable) override;
    HRESULT Clear() override;
    // A null engine is E_POINTER.
    HRESULT Register(IKVBScriptEngine* engine) override;
    HRESULT UnRegister(IKVBScriptEngine* engine) override;
    HRESULT Reset(LONG type) override;
    HRESULT put_Item(IKVBGlobalVariable* variable, LONG* index) override;

protected:
    void ListReplaced() override;

private:
    // The listed variables in order, null entries left out.
    std::vector<ComPtr<IKVBGlobalVariable>> Variables() const;
    bool Holds(IUnknown* identity) const;
    void Index(IKVBGlobalVariable* variable);
    // After variable has left the list.
    void Unindex(IKVBGlobalVariable* variable);

    CKVBUnknownStringTree<IKVBGlobalVariable> index_;
    // Made once: every rule run registers and withdraws the array under this name.
    const vlm::Bstr itemName_{u"$_vlm_globals"};
};
