// The numbered settings the user's guide (docs/components) gives the values of, in its tables' type
// column ("0-7, 10-13"), read when the build is configured: a component does nothing, or fails, with
// any other value, so the rule-set loader warns of one.
#pragma once

#include <cstdint>
#include <string_view>

namespace vlm::host {

// The values the guide gives a setting of the class (its id as "{...}" text, upper case), a custom
// property or one of the component's own block, as the guide writes them; empty when it gives none.
std::string_view NumberedSettingValues(std::string_view classId, bool custom, std::string_view name);

// Whether number is one of values, numbers and ranges ("0-7, 10-13") separated by commas.
bool AmongValues(std::string_view values, std::int64_t number);

} // namespace vlm::host
