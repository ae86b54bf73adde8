/*
 * Evaluates a formula held in postfix order. The Append methods record the actions in one list and
 * their numbers and names in lists of their own; Evaluate then walks the actions over a stack of
 * doubles, and Run takes the next number or name whenever an action needs one. Nothing but order
 * ties an action to its number or name, so the lists must be filled in step. Variables and
 * functions are looked up by name during the run, so they need not exist while the formula is
 * being appended.
 */
#include "programs/FormulaEvaluator.h"

#include "programs/FormulaErrors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

namespace vlm::formula {

// Plain digits are converted directly; a point, an exponent or a nineteenth digit sends the text
// to strtod_l. The "C" locale keeps "1.5" readable where the user's locale has a decimal comma.
// Empty text gives 0.
double NumberValue(std::string_view text) {
    // Up to 18 digits fit a uint64_t, whose conversion rounds as strtod does.
    if (!text.empty() && text.size() <= 18 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::uint64_t value = 0;
        for (const char c : text)
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        return static_cast<double>(value);
    }
    // strtod reads past a token's end ("0x1" as hex): it is given the token alone.
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string literal(text);
    return strtod_l(literal.c_str(), nullptr, classic);
}

} // namespace vlm::formula

namespace formula_evaluator {

using vlm::formula::ActionKind;

// Values the action pops: the infix operators and two-argument calls take two, Not, Neg and
// one-argument calls one.
int OperandCount(ActionKind kind) {
    // A new kind that takes no or one operand needs its own case here, or the default makes Run
    // pop two values.
    switch (kind) {
    case ActionKind::Number:
    case ActionKind::Variable:
    case ActionKind::NoArgumentFunction:
        return 0;
    case ActionKind::OneArgumentFunction:
    case ActionKind::Not:
    case ActionKind::Neg:
        return 1;
    default:
        return 2;
    }
}

double Truth(bool value) {
    return value ? 1 : 0;
}

double Infix(ActionKind kind, double left, double right) {
    switch (kind) {
    case ActionKind::Add:
        return left + right;
    case ActionKind::Sub:
        return left - right;
    case ActionKind::Mul:
        return left * right;
    case ActionKind::Div:
        // Zero is not tested here: 1/0 gives an infinity and 0/0 a NaN, and Evaluate rejects both.
        return left / right;
    case ActionKind::Power:
        return std::pow(left, right);
    case ActionKind::Less:
        return Truth(left < right);
    case ActionKind::Greater:
        return Truth(left > right);
    case ActionKind::LessEqual:
        return Truth(left <= right);
    case ActionKind::GreaterEqual:
        return Truth(left >= right);
    case ActionKind::Equal:
        // Compares exactly, without a tolerance: 0.1 + 0.2 against 0.3 gives 0.
        return Truth(left == right);
    case ActionKind::NotEqual:
        return Truth(left != right);
    // Both sides are already computed, so there is no short circuit: a division by zero on the
    // right fails the formula even when the left is 0.
    case ActionKind::And:
        return Truth(left != 0 && right != 0);
    default:
        return Truth(left != 0 || right != 0);
    }
}

// Each arity has its own table, so a known name called with the wrong number of arguments is also
// reported as not found: "mod" with one argument, for example.
template <class Table> auto FindFunction(const Table& table, std::string_view name) {
    const auto found = table.find(name);
    if (found == table.end())
        throw vlm::formula::FunctionNotFound(std::string(name));
    return found->second;
}

} // namespace formula_evaluator

// For kinds without a number or name. A Variable appended this way would make Run take the name of
// a later action.
void KVBFormulaEvaluator::AppendAction(vlm::formula::ActionKind kind) {
    actions_.push_back(kind);
}

void KVBFormulaEvaluator::AppendNumber(std::string_view text) {
    actions_.push_back(vlm::formula::ActionKind::Number);
    numbers_.push_back(vlm::formula::NumberValue(text));
}

void KVBFormulaEvaluator::AppendNamed(vlm::formula::ActionKind kind, std::string_view name) {
    actions_.push_back(kind);
    // Names are stored end to end with their end offsets: "ab" and then "c" give "abc" with ends 2
    // and 3.
    names_ += name;
    nameEnds_.push_back(static_cast<std::uint32_t>(names_.size()));
}

std::string_view KVBFormulaEvaluator::Name(std::uint32_t index) const {
    // A name starts where the one before ends: with ends 2 and 3, index 1 is the one character at
    // 2. The view points into names_, so appending another name can invalidate it.
    const std::uint32_t start = index == 0 ? 0 : nameEnds_[index - 1];
    return std::string_view(names_).substr(start, nameEnds_[index] - start);
}

void KVBFormulaEvaluator::RegisterNoArgumentFunction(const std::string& name, NoArgumentFunction function) {
    noArgumentFunctions_[name] = function;
}

void KVBFormulaEvaluator::RegisterOneArgumentFunction(const std::string& name, OneArgumentFunction function) {
    oneArgumentFunctions_[name] = function;
}

void KVBFormulaEvaluator::RegisterTwoArgumentsFunction(const std::string& name,
                                                       TwoArgumentsFunction function) {
    twoArgumentsFunctions_[name] = function;
}

double KVBFormulaEvaluator::GetVariable(std::string_view name) const {
    const auto found = variables_.find(name);
    if (found == variables_.end())
        throw vlm::formula::VariableNotFound(std::string(name));
    return found->second;
}

double KVBFormulaEvaluator::CallNoArgumentFunction(std::string_view name) const {
    return formula_evaluator::FindFunction(noArgumentFunctions_, name)();
}

double KVBFormulaEvaluator::CallOneArgumentFunction(std::string_view name, double x) const {
    return formula_evaluator::FindFunction(oneArgumentFunctions_, name)(x);
}

double KVBFormulaEvaluator::CallTwoArgumentsFunction(std::string_view name, double first,
                                                     double second) const {
    return formula_evaluator::FindFunction(twoArgumentsFunctions_, name)(first, second);
}

double KVBFormulaEvaluator::Evaluate() const {
    if (actions_.empty())
        return 0;
    std::vector<double> stack;
    // Deep enough for any run; pages past the depth reached are never touched.
    stack.reserve(actions_.size());
    // Each run starts with a fresh cursor and stack, so a formula can be evaluated again after its
    // variables changed.
    Cursor cursor{numbers_.data()};
    for (const vlm::formula::ActionKind kind : actions_) {
        Run(kind, cursor, stack);
        // Checked after every action, because a later one could hide the failure: 1/(1/0) would
        // end as 0. Run leaves its result on top, so back() has a value.
        if (!std::isfinite(stack.back()))
            throw vlm::formula::MathError();
    }
    // More than one value left means operands that no action joined, such as two numbers in a row.
    if (stack.size() != 1)
        throw vlm::formula::StackUnderflow();
    return stack.back();
}

void KVBFormulaEvaluator::Run(vlm::formula::ActionKind kind, Cursor& cursor,
                              std::vector<double>& stack) const {
    using vlm::formula::ActionKind;
    const int operands = formula_evaluator::OperandCount(kind);
    // Must come before the pops: back() and pop_back() on an empty vector are undefined.
    if (stack.size() < static_cast<std::size_t>(operands))
        throw vlm::formula::StackUnderflow();
    double right = 0, left = 0;
    if (operands >= 1) {
        // The right operand was pushed last and comes off first: 7, 3, Sub gives right 3, left 7
        // and the result 4. A single operand lands in right.
        right = stack.back();
        stack.pop_back();
    }
    if (operands == 2) {
        left = stack.back();
        stack.pop_back();
    }
    switch (kind) {
    case ActionKind::Number:
        stack.push_back(*cursor.number++);
        return;
    case ActionKind::Variable:
        stack.push_back(GetVariable(Name(cursor.name++)));
        return;
    case ActionKind::NoArgumentFunction:
        stack.push_back(CallNoArgumentFunction(Name(cursor.name++)));
        return;
    case ActionKind::OneArgumentFunction:
        stack.push_back(CallOneArgumentFunction(Name(cursor.name++), right));
        return;
    case ActionKind::TwoArgumentsFunction:
        stack.push_back(CallTwoArgumentsFunction(Name(cursor.name++), left, right));
        return;
    case ActionKind::Not:
        stack.push_back(formula_evaluator::Truth(right == 0));
        return;
    case ActionKind::Neg:
        stack.push_back(-right);
        return;
    default:
        stack.push_back(formula_evaluator::Infix(kind, left, right));
        return;
    }
}
