// The rule script: the JScript text a rule hands to a script engine, one Code put per piece, built
// from the rule's holders.
//
// The text is the prologue (declares Stopped and Retval, parses the message, opens ExecuteRule),
// the text of the first holder whose Category shares a bit with mask (the others are left out), and
// the epilogue (returns Retval; a false result sets message.Result to 1). Mask bit 0x1000000 adds
// the debugger calls; inside them the rule's title is a double-quoted string literal with quotes,
// backslashes and line breaks escaped, and the run is reported as filtering (0) when mask has bit 0x1,
// else as executing (1).
//
// Inside a holder each component is wrapped in a guard that skips it once Retval is false or Stopped
// is true (a result condition, class id CLSID_KVBResultCondition, only checks Stopped), and its own
// GenerateScript writes its fragment in the guard. The stop, iterator-break and iterator-continue
// actors (Category marks 0x0E000000) are written bare. A condition item's condition opens an
// if-block over its holder; a filter group (Category 0x11) combines its members' results by the low
// four bits of its Flags (0 all, 1 none, 2 any, 3 not all); a condition group (Category mark
// 0x20000000) chains the conditions of its holder with "else"; an iterator (0x100) wraps its holder
// in its loop and, when Safe is not 0, copies its result into Retval after the loop.
//
// Left out entirely, with everything beneath: a component without IKVBComponent or
// IKVBUserInterface, with InternalFlags bit 0x2, whose Category does not meet the mask, or whose
// ScriptName is not an identifier (a letter or "_", then letters, digits and "_"); a condition item
// whose condition is neither filter group, condition group, condition nor iterator, or carries a
// bare-actor mark; and inside a condition group, an item that is not a plain condition. So the braces
// always balance, whatever the mask (bits 0x10 and 0x100 of the caller's mask only select holders
// and components) and however the holders are filled.
//
// A component whose making counts a script failure (FailureTally.h: its file is missing, or a variable it
// lists is no script identifier or has the component's own ScriptName, which is logged here, one line per
// name) counts once; an engine that answers IKVBScriptRunParts is told how many did
// (PutFailedComponents), so that each message the rule takes counts them as failed components.
//
// Results of the engine, of the components and of property reads are ignored. Answers S_OK, or
// E_OUTOFMEMORY when a piece cannot be made (the pieces put before it stay in the engine).
#pragma once

#include "framework/holders/ComponentHolderInterface.h"
#include "framework/host/HostInterfaces.h"
#include "framework/layers/ResultConditionId.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {

HRESULT GenerateRuleScript(IKVBScriptEngine* engine, std::span<IKVBComponentHolder* const> holders, LONG mask,
                           std::u16string_view title);

// The title as the body of a double-quoted JScript string literal.
std::u16string EscapeScriptString(std::u16string_view text);

// True when code is exactly the prologue followed by the epilogue: the script of a rule with nothing
// to run for its mask and no debugger calls, whose run only resets Result, parses the message and
// keeps Result 0.
bool IsPlainRuleScript(std::u16string_view code);

// The filtering script of a rule whose one filter checks one value of the message, as the line filters,
// the dictionary filter and the header field filter write it: the prologue, the default guard holding
// "Retval = F.Check($_vlm_globals, message.P);" (the space may be missing) or the same with
// message.Header("N"), its closing brace and the epilogue. F and P are identifiers, F none of the
// script's own globals (Stopped, Retval, ExecuteRule); N is a literal without escapes.
struct CheckRuleScript {
    std::u16string filter;
    std::u16string member; // P, or "Header"
    std::u16string header; // N, for Header
    bool headerCall = false;
};

// The rule script's parts when code is exactly of that shape.
std::optional<CheckRuleScript> ReadCheckRuleScript(std::u16string_view code);

// The filtering script of a rule whose one filter group holds such checks alone, as the filter group writes
// it: the prologue, the default guard holding "var V = Retval;", for each member "if(!Stopped && V)\n{",
// its check, "V = Retval;" or "V = !Retval;" (the same for every member) and "\n}", then "Retval = V;" or
// "Retval = !V;", a line break, the guard's closing brace and the epilogue. V is an identifier, none of the
// script's own globals, not "message" and no member's filter.
struct CheckGroupScript {
    std::vector<CheckRuleScript> members; // in the script's order, at least one
    bool negatesMembers = false;          // V takes each member's answer negated
    bool negatesGroup = false;            // Retval takes V negated
};

// The group script's parts when code is exactly of that shape.
std::optional<CheckGroupScript> ReadCheckGroupScript(std::u16string_view code);

// The processing script of a rule whose components only make calls on items, as the parsers, the
// processors and the writers write their fragments: the prologue, one or more default guards
// ("if(!Stopped && Retval)\n{" ... "}") and the epilogue (RuleScript.h). Inside a guard the statements
// follow each other directly or after one line break ("\n" or "\r\n"), each of one of two forms:
//
//     X.M(A, ...);        a call of method M on item X with zero or more arguments
//     X.P = message;      a put of the message into property P of item X
//
// X, M and P are identifiers; X is none of the script's own globals (Stopped, Retval, ExecuteRule),
// not "message" and no reserved word. An argument, after "," and at most one blank, is one of
//
//     message             the message item
//     message.P           a member read of the message (not a call: "message.Header(...)" is refused)
//     $_vlm_globals       the global-variable array's item
//     N                   a name the run resolves: an item, else a declared script variable
//     "text"              a string literal without escapes, quotes or line breaks
//     digits              a whole number below 10^9 without a leading zero
//
// Anything else (a condition, a loop, Retval or Stopped set, debugger calls, blanks elsewhere) is not
// this shape, so the script itself runs.
struct ProcessingArgument {
    enum class Kind { Message, MessageMember, Globals, Name, String, Number };
    Kind kind = Kind::Name;
    std::u16string text; // the member, name or string; empty for Message and Globals
    int number = 0;
};

struct ProcessingStatement {
    std::u16string item;
    std::u16string member;
    bool putsMessage = false; // X.P = message;
    std::vector<ProcessingArgument> arguments;
    int line = 0; // 1-based, as the script engine counts the line the statement starts on
};

struct ProcessingRuleScript {
    std::vector<ProcessingStatement> statements; // in the script's order, at least one
};

// The script's statements when code is exactly of that shape.
std::optional<ProcessingRuleScript> ReadProcessingRuleScript(std::u16string_view code);

// True for a non-empty name of A-Z, a-z, 0-9 and "_" that does not start with a digit.
bool IsScriptIdentifier(std::u16string_view name);

} // namespace vlm
