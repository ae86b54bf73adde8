// What the host reads of a rule set that reaches it as IUnknown (the executer's requests carry it so):
// its rules in order and its global-variable array.
//
// ReadRuleList reaches the rules through the collection members every rule set has: the rule set's
// own interface (IKVBRuleArray, iid below) extends IKVBArrayOf<IKVBRule>. The variables sit behind
// members of that interface beyond the collection's, so ReadRuleList leaves them empty; a host that
// knows the rule set's interface installs a reader that fills them.
#pragma once

#include "framework/interfaces/RuleInterface.h"

#include <functional>
#include <vector>

namespace vlm {

inline constexpr IID IID_KVBRuleArray = MakeGuid("B92C6518-A9EA-4D9C-9A3F-1935E2718701");

struct RuleSetContents {
    std::vector<ComPtr<IKVBRule>> rules; // in order; an entry may be null
    ComPtr<IDispatch> variables;         // the global-variable array; may be null
};

using RuleSetReader = std::function<RuleSetContents(IUnknown* ruleSet)>;

// Nothing for a null rule set or one that is no rule array.
RuleSetContents ReadRuleList(IUnknown* ruleSet);
// ReadRuleList with the rule set's global-variable array, which the executer registers in every
// script as "$_vlm_globals": the reader of a host that loads IKVBRuleArray rule sets.
RuleSetContents ReadRulesAndVariables(IUnknown* ruleSet);

} // namespace vlm
