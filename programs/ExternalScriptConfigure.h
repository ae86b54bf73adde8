// Configure of the script-language components: the sheet captioned with the member's title and its
// one page. After OK, with the flags word exactly 1 on entry, the code goes into the descriptor's
// String, the variable groups follow the new list (a group chosen on the page is stored under the
// name's key, the group of a name no longer listed is removed) and the list becomes CustomString; the
// flags word is then 1, else 2 and nothing is stored. Nothing happens without a descriptor.
#pragma once

#include "framework/layers/KindInterfaces.h"
#include "framework/layers/VariableSupport.h"
#include "programs/ScriptPageIds.h"

HRESULT KVBConfigureScriptLanguage(const char* caption, const KVBScriptPageIds& page,
                                   IKVBComponent* descriptor, IKVBProcessor* processor,
                                   IKVBVariableSupport* variables, IUnknown* context, LONG* flags);
