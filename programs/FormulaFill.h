// The Calculator's formula with its placeholders filled: a value stands for one number, as if it were
// bracketed, so message text can give the formula a number but never an operator or a name. A value is
// a number when, blanks around it aside, it is an optional sign and one number of the formula language
// (FormulaParser.h); anything else, the empty text included, is refused.
#pragma once

#include "framework/variables/Placeholders.h"

#include <cstddef>
#include <string>
#include <string_view>

// What a refused value shows of itself in the log: enough to recognise it, never the whole message.
inline constexpr std::size_t kKVBMaxShownFormulaValue = 64;

// Fills text into out (emptied first), each value as "(" value ")". False with fault set when the
// result would be longer than limit bytes or a value is no number; out then keeps a refused value's
// placeholder as written, so that the log shows which one.
bool KVBFillFormula(std::string_view text, const KVBVariableTree& variables, std::string& out,
                    std::size_t limit, std::string& fault);

// True when text is a number by the rule above.
bool KVBIsFormulaNumber(std::string_view text);
