// A rule set saved as component text: the commands load it with the classes the registry names,
// with the host's runtime standing so that every library reaches its registrators.
#pragma once

#include "framework/RuleArrayInterface.h"

#include <string>

namespace vlm::host {

// The rule set whose component block the file at path starts with; an error line on failure.
std::string LoadRuleSet(const std::string& path, ComPtr<IKVBRuleArray>& rules);

// Ends the reference cycle between the rule set and the rules linked to it.
void UnlinkRules(IKVBRuleArray* rules);

} // namespace vlm::host
