// The IActiveScriptError a language engine hands its site for one failure.
#pragma once

#include "platform/com/ActiveScript.h"
#include "platform/scripting/ScriptLanguage.h"

namespace vlm::scripting {

// A new error object: source languageName, the failure's text and HRESULT, its line (counted from 1
// in the failure, from 0 through GetSourcePosition, which answers E_FAIL when the line is not known).
HRESULT CreateScriptError(std::u16string_view languageName, const ScriptFailure& failure,
                          IActiveScriptError** error);

// Fills info (when given) with the same source, description and scode.
void FillExcepInfo(std::u16string_view languageName, const ScriptFailure& failure, EXCEPINFO* info);

} // namespace vlm::scripting
