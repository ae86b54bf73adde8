// The dispatch table of IKVBRule, through which scripts and the property-map persistence reach a
// rule.
#pragma once

#include "framework/holders/ComponentHolderArray.h"
#include "framework/interfaces/RuleArrayInterface.h"

// Has to be visible before anything uses the table of IKVBRule, because C++ does not allow a
// specialization after the first use that would instantiate the template. It cannot simply move
// into RuleInterface.h with this file's includes, since RuleArrayInterface.h includes that header
// itself.
template <> struct vlm::DispatchTable<IKVBRule> {
    // get_CategoryHolder is entered as a method under its full name, so a script calls it with the
    // prefix, unlike the getters entered as properties. RegisteredComponents and ScriptKey have no
    // setter entry and are read-only to scripts. Ids 1 to 16 are taken.
    static constexpr DispatchMember members[] = {
        DispGet<&IKVBRule::get_ScriptName>("ScriptName", 1),
        DispPut<&IKVBRule::put_ScriptName>("ScriptName", 1),
        DispGet<&IKVBRule::get_RenderTitle>("RenderTitle", 2),
        DispPut<&IKVBRule::put_RenderTitle>("RenderTitle", 2),
        DispGet<&IKVBRule::get_Components>("Components", 3),
        DispPut<&IKVBRule::put_Components>("Components", 3),
        DispMethod<&IKVBRule::get_CategoryHolder>("get_CategoryHolder", 4),
        DispMethod<&IKVBRule::CheckNameID>("CheckNameID", 5),
        DispMethod<&IKVBRule::RebuildNameKeys>("RebuildNameKeys", 6),
        DispGet<&IKVBRule::get_Flags>("Flags", 7),
        DispPut<&IKVBRule::put_Flags>("Flags", 7),
        DispGet<&IKVBRule::get_SubjectMark>("SubjectMark", 8),
        DispPut<&IKVBRule::put_SubjectMark>("SubjectMark", 8),
        DispGet<&IKVBRule::get_CustomProperties>("CustomProperties", 9),
        DispPut<&IKVBRule::put_CustomProperties>("CustomProperties", 9),
        DispMethod<&IKVBRule::RegisterComponent>("RegisterComponent", 10),
        DispMethod<&IKVBRule::UnRegisterComponent>("UnRegisterComponent", 11),
        DispGet<&IKVBRule::get_RegisteredComponents>("RegisteredComponents", 12),
        DispMethod<&IKVBRule::InsertScriptID>("InsertScriptID", 13),
        DispMethod<&IKVBRule::RemoveScriptID>("RemoveScriptID", 14),
        DispGet<&IKVBRule::get_RuleArray>("RuleArray", 15),
        DispPut<&IKVBRule::put_RuleArray>("RuleArray", 15),
        DispGet<&IKVBRule::get_ScriptKey>("ScriptKey", 16),
    };
};
