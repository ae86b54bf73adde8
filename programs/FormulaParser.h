// KVBFormulaParser: the formula language of the Calculator. Built from the formula text, it cuts the
// text, enclosed in brackets, into tokens and runs an operator-precedence parse over them that hands the
// evaluator (FormulaEvaluator.h) its postfix actions. A fault raises SyntaxError or
// TooManyArgumentsError (FormulaErrors.h) from the constructor; a byte that starts no token is reported
// before any fault in the order of the tokens.
//
// Precedence, lowest first: "|"; "&"; "=" "!="; "<" ">" "<=" ">="; "+" "-"; "*" "/"; negation; "!";
// "^". Infix operators are left-associative, "^" too. A "+" that follows no operand is dropped. Calls
// take 0, 1 or 2 arguments; names are looked up only when the formula runs. Tokenizing and parsing take
// time linear in the text: each token is read twice, once to check the bytes and once as the parse takes it,
// and each operator pushed and popped once. Tokens are not kept: the parse looks one token ahead and
// one back, and its stacks hold two bytes per waiting operator or bracket and twelve more per open call.
#pragma once

#include "programs/FormulaEvaluator.h"

#include <string>

class KVBFormulaParser {
public:
    explicit KVBFormulaParser(std::string formula);

    // The formula's value, or one of the EvalError kinds.
    double Evaluate() const { return evaluator_.Evaluate(); }
    const KVBFormulaEvaluator& Evaluator() const { return evaluator_; }

private:
    KVBFormulaEvaluator evaluator_;
};
