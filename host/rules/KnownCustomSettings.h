// The custom settings of the components the user's guide describes (docs/components), read from its
// tables when the build is configured.
#pragma once

#include <string_view>

namespace vlm::host {

// Whether the guide lists a custom setting of this name (any case) for the class (its id as "{...}" text,
// upper case); true for a class it does not describe, whose settings it cannot judge. A listed name
// "URL<i>Method" stands for every name with a number in place of "<i>". "KVB" + a variable's name +
// "Group" (the variable's group in the rule editor) is known for every class.
bool IsKnownCustomSetting(std::string_view classId, std::string_view name);

} // namespace vlm::host
