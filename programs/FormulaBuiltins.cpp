/*
 * Fills the evaluator's three function tables, one for each arity, with the functions a formula
 * can call by name. The lambdas take and return double, which also picks the double overload of
 * the std functions. None of them checks its arguments: a NaN or an infinity they return is turned
 * into a MathError by KVBFormulaEvaluator::Evaluate.
 */
#include "programs/FormulaBuiltins.h"

#include <cmath>
#include <ctime>

void KVBRegisterFormulaBuiltins(KVBFormulaEvaluator& evaluator) {
    evaluator.RegisterOneArgumentFunction("acos", [](double x) { return std::acos(x); });
    evaluator.RegisterOneArgumentFunction("asin", [](double x) { return std::asin(x); });
    evaluator.RegisterOneArgumentFunction("atan", [](double x) { return std::atan(x); });
    // The ordinate comes first, as in C: atan2(1, 0) is about 1.5708, atan2(0, 1) is 0.
    evaluator.RegisterTwoArgumentsFunction("atan2", [](double y, double x) { return std::atan2(y, x); });
    evaluator.RegisterOneArgumentFunction("cos", [](double x) { return std::cos(x); });
    evaluator.RegisterOneArgumentFunction("cosh", [](double x) { return std::cosh(x); });
    evaluator.RegisterOneArgumentFunction("exp", [](double x) { return std::exp(x); });
    evaluator.RegisterOneArgumentFunction("abs", [](double x) { return std::fabs(x); });
    // The result takes the sign of x: mod(-7, 3) is -1, not 2. With y = 0 it is NaN.
    evaluator.RegisterTwoArgumentsFunction("mod", [](double x, double y) { return std::fmod(x, y); });
    evaluator.RegisterOneArgumentFunction("log", [](double x) { return std::log(x); });
    evaluator.RegisterOneArgumentFunction("log10", [](double x) { return std::log10(x); });
    evaluator.RegisterTwoArgumentsFunction("pow", [](double x, double y) { return std::pow(x, y); });
    evaluator.RegisterOneArgumentFunction("sin", [](double x) { return std::sin(x); });
    evaluator.RegisterOneArgumentFunction("sinh", [](double x) { return std::sinh(x); });
    evaluator.RegisterOneArgumentFunction("tan", [](double x) { return std::tan(x); });
    evaluator.RegisterOneArgumentFunction("tanh", [](double x) { return std::tanh(x); });
    evaluator.RegisterOneArgumentFunction("sqrt", [](double x) { return std::sqrt(x); });
    evaluator.RegisterOneArgumentFunction("ceil", [](double x) { return std::ceil(x); });
    evaluator.RegisterOneArgumentFunction("floor", [](double x) { return std::floor(x); });
    // Evaluate lets only finite values reach a call, so the comparison needs no NaN case.
    evaluator.RegisterTwoArgumentsFunction("max", [](double x, double y) { return x > y ? x : y; });
    evaluator.RegisterTwoArgumentsFunction("min", [](double x, double y) { return x < y ? x : y; });
    evaluator.RegisterNoArgumentFunction("time", [] { return static_cast<double>(std::time(nullptr)); });
}
