// What the rule-script tests share: the recording engine (framework/tests/ScriptTestEngine.h) and the
// script test components (ScriptTestComponents.h).
#pragma once

#include "engine/tests/ScriptTestComponents.h"
#include "framework/tests/HolderTestObjects.h"
#include "framework/tests/ScriptTestEngine.h"
