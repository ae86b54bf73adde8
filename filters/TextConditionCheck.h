// The check of the Simple Condition (TextCondition.h): a value of the message source against the
// defined text by the settings word of the descriptor's Flags.
//
// | bits  | meaning                                                                          |
// | 0xF   | action: 0 empty, 1 equals, 2 contains, 3 begins with, 4 ends with; 5-15 no test  |
// | 0x10  | match case (else letters compare as "C"-locale lower case)                       |
// | 0x20  | "Use Wildcards" as the page stores it; the check gives it no meaning             |
// | 0x40  | regular expression: the defined text is the expression, searched for in the text |
// |       | unless the "RegexpFlags" word asks for a whole-text match                        |
// | 0x100 | "met if": no effect                                                              |
// | 0x200 | "NOT met if": the result is negated                                              |
//
// The defined text is String with each placeholder replaced by the current string value of the
// script variable stored under its name (KVBExpandVariablesW); the text is the value as ANSI bytes.
// A string value is tested as the mode says; an empty value (VT_EMPTY: an unset variable, a source the
// script cannot name) holds for the action "Empty" alone; any other value does not hold. Negation
// applies to every outcome, a failing expression's and a non-string value's included.
//
// Comparisons work on the whole byte ranges: a zero byte in the text is compared like any other.
// Begins with and ends with need a text at least as long as the defined text. An empty defined text
// is contained in every text.
//
// With a debugger attached, a string value writes "RenderTitle: ", "ScriptName: ", "Flags: "
// ("RegExps" with the flag names of the expression's word, else "MatchCase " or "NoCase "),
// "Source: " with the text and, for actions other than "Empty", "Data: " with the defined text (both
// one line per text line); then the expression's error ("Error in regular expression" or "Error in
// regular expression pattern", ": " and the library's text) in that mode, else "Action: Check for ",
// "not " when negated, and "empty data", "equals", "contains", "begin with" or "end with" for the
// actions 0 to 4. An empty value with the action "Empty" writes only that action line. Every check
// ends with "Status: Succeeded" or, with log type 2, "Status: Failed". Without a debugger no trace
// text is built.
#pragma once

#include "framework/interfaces/DebuggerInterface.h"
#include "framework/layers/ComponentInterface.h"
#include "framework/layers/RegexpLimitLog.h"
#include "framework/search/RegexpCache.h"
#include "framework/variables/Placeholders.h"

inline constexpr LONG KVBTextActionMask = 0xF;
inline constexpr LONG KVBTextActionEmpty = 0;
inline constexpr LONG KVBTextActionEquals = 1;
inline constexpr LONG KVBTextActionContains = 2;
inline constexpr LONG KVBTextActionBeginsWith = 3;
inline constexpr LONG KVBTextActionEndsWith = 4;
inline constexpr LONG KVBTextMatchCase = 0x10;
inline constexpr LONG KVBTextUseWildcards = 0x20;
inline constexpr LONG KVBTextRegExp = 0x40;
inline constexpr LONG KVBTextCriterionMet = 0x100;
inline constexpr LONG KVBTextCriterionNotMet = 0x200;

// Whether the condition holds for value. descriptor and debugger may be null (no descriptor: Flags
// 0 over the empty defined text). An expression Boost gives up on goes to limits (when given); the
// compiled expression is kept in cache (when given) for the next check. Throws only std::bad_alloc.
bool KVBTextConditionCheck(IKVBComponent* descriptor, IKVBDebugger* debugger,
                           const KVBVariableTree& variables, const VARIANT& value,
                           KVBRegexpLimitLog* limits = nullptr, KVBRegexpCache* cache = nullptr);
