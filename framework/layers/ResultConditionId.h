// The result condition's class id: the rule script (engine/RuleScript.h) recognises the class by it,
// and filters/ResultCondition.h implements it; neither may include the other's folder.
#pragma once

#include "platform/com/Guid.h"

inline constexpr CLSID CLSID_KVBResultCondition = MakeGuid("1C96A39A-C25A-4F20-8604-84D32E47C544");
