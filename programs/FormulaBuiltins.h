// The functions a formula may call, each in the table of its one arity: trigonometry in radians,
// exp, log, log10, sqrt, abs, ceil, floor, mod (fmod), pow, atan2, max, min and time() (whole seconds
// since 1970-01-01 UTC).
#pragma once

#include "programs/FormulaEvaluator.h"

void KVBRegisterFormulaBuiltins(KVBFormulaEvaluator& evaluator);
