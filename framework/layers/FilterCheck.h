// The text check of the filters (CKVBFilterImpl::Check): a message field against the search text
// of the descriptor's String, in the mode the search bits of its Flags select (TextSearch.h).
//
// The search text's placeholders are filled from the global-variable array that globals answers
// IKVBGlobalVariableArray for; globals may be anything a script passes, and without such an array
// (null, or another object) every placeholder expands to nothing. RegExp reads its flag word from
// the custom property "RegexpFlags", creating it as 0 when it is missing; a word without a mode bit
// demands a whole-text match.
//
// With a debugger the check writes, in this order: "RenderTitle: ", "ScriptName: ",
// "Action: Search string", the "Flags:" line with the words of the mode, the error of a failing
// expression ("Error in regular expression" or "Error in regular expression pattern", then ": "
// and the library's text), "Data: " with the expanded search text, "Source: " with the field and
// "Status: Succeeded" or "Status: Failed". Only the failed status line has log type 2; the others
// have 0. Without a debugger no trace text is built.
//
// An expression that does not compile or that the library gives up on is no hit. The check keeps
// nothing between calls but the compiled expressions of cache (when given); it throws only
// std::bad_alloc.
#pragma once

#include "framework/interfaces/DebuggerInterface.h"
#include "framework/layers/ComponentInterface.h"
#include "framework/layers/RegexpLimitLog.h"
#include "framework/search/RegexpCache.h"

// The field's hit; descriptor and debugger may be null (no descriptor: the empty search text over
// Flags 0, which every text contains). An expression Boost gives up on goes to limits (when given).
bool KVBFilterCheck(IKVBComponent* descriptor, IKVBDebugger* debugger, IDispatch* globals, BSTR text,
                    KVBRegexpLimitLog* limits = nullptr, KVBRegexpCache* cache = nullptr);
