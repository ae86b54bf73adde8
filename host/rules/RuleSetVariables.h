// The global-variable array the host keeps beside a rule set.
#pragma once

#include "framework/interfaces/RuleArrayInterface.h"
#include "framework/registration/Registrator.h"

namespace vlm::host {

// Gives rules an empty global-variable array, made through registrator, when it brings none: every
// rule script reaches the array as "$_vlm_globals" (the filters pass it on), even where the set has
// no variables. A failure leaves the rule set as it was.
void EnsureGlobalVariables(IKVBRegistrator* registrator, IKVBRuleArray* rules);

} // namespace vlm::host
