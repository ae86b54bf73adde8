// The rule set a command works on, loaded from its file with the warnings of SettingWarnings.h
// written to err, one line each: "velmora COMMAND: warning: PATH line N: ...".
#pragma once

#include "framework/interfaces/RuleArrayInterface.h"

#include <iosfwd>
#include <string>
#include <string_view>

namespace vlm::host {

// LoadRuleSetFile's error line ("" on success).
std::string LoadCommandRuleSet(std::string_view command, const std::string& path,
                               ComPtr<IKVBRuleArray>& rules, std::ostream& err);

} // namespace vlm::host
