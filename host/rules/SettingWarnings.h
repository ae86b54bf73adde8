// Settings a rule set's text names that its components do not take, found when the rule set loads.
//
// A block's loader takes the names it knows (in any case) and drops the rest without a word; what it
// took is what the loaded rule set writes back. So a name in text that the same block of saved (the
// loaded rule set written again) lacks was dropped: a misspelt setting, or one of another component.
// A component's custom properties keep every name; there a name is taken for unknown when knownCustom
// answers false for the component's class id (no check without it).
//
// Each warning is one line: the line of text, the name and the component it stands in (title and
// script name, as the rule set names it). The blocks of text are paired in order with those of saved
// under the same header (saved may add blocks of its own); a block of text that has no such pair is
// not compared (the load names what it left out).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vlm::host {

// Whether a component of the class (its id as "{...}" text, upper case) has a custom setting of this
// name (any case).
using KnownCustomSetting = bool (*)(std::string_view classId, std::string_view name);
// The values a numbered setting of the class takes ("0-7, 10-13"), a custom one or one of the component's
// own block; empty when any will do (NumberedSettings.h).
using NumberedValues = std::string_view (*)(std::string_view classId, bool custom, std::string_view name);

// With numbered, a value the component holds after the load outside the values numbered gives for it is
// warned of too: "line N: "Order number" (LineParser1) has Source 99, none of the values it takes (0-7,
// 10-13)".
std::vector<std::string> UnknownSettings(std::string_view text, std::string_view saved,
                                         KnownCustomSetting knownCustom = nullptr,
                                         NumberedValues numbered = nullptr);

} // namespace vlm::host
