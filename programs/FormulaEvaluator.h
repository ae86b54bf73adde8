// KVBFormulaEvaluator: runs a parsed formula, a postfix list of actions, on a stack of doubles and
// returns the one value left. Function calls are looked up by name in the table of their arity when
// they run; names are case-sensitive. After every action a value that is infinite or not a number
// stops the run with MathError (FormulaErrors.h). The variable table starts empty and nothing fills
// it: the Calculator puts script values into the text before parsing, so a name not called ends in
// VariableNotFound. An action takes one byte, a Number eight more for its value: the actions of a
// long formula stay a few times its text, not sixteen, and a pass over them stays in step with it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::formula {

enum class ActionKind : std::uint8_t {
    Number,
    Variable,
    NoArgumentFunction,
    OneArgumentFunction,
    TwoArgumentsFunction,
    Add,
    Sub,
    Mul,
    Div,
    Power,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Equal,
    NotEqual,
    And,
    Or,
    Not,
    Neg,
};

// The value of a number literal: its longest leading part that forms a decimal number, "." the
// decimal point whatever the locale ("1e" reads as 1); too large a literal is infinite.
double NumberValue(std::string_view text);

} // namespace vlm::formula

class KVBFormulaEvaluator {
public:
    using NoArgumentFunction = double (*)();
    using OneArgumentFunction = double (*)(double);
    using TwoArgumentsFunction = double (*)(double, double);

    // An operator's action.
    void AppendAction(vlm::formula::ActionKind kind);
    // A NumberAction of the literal text.
    void AppendNumber(std::string_view text);
    // A VariableAction or a call of name.
    void AppendNamed(vlm::formula::ActionKind kind, std::string_view name);
    std::size_t ActionCount() const { return actions_.size(); }
    // Room for count actions, numbers of them Number actions, taken at once.
    void ReserveActions(std::size_t count, std::size_t numbers) {
        actions_.reserve(count);
        numbers_.reserve(numbers);
    }

    // Each replaces an entry of the same name in its table.
    void RegisterNoArgumentFunction(const std::string& name, NoArgumentFunction function);
    void RegisterOneArgumentFunction(const std::string& name, OneArgumentFunction function);
    void RegisterTwoArgumentsFunction(const std::string& name, TwoArgumentsFunction function);

    // 0 without actions; otherwise the one value the actions leave, or one of the EvalError kinds.
    double Evaluate() const;

    double GetVariable(std::string_view name) const;
    double CallNoArgumentFunction(std::string_view name) const;
    double CallOneArgumentFunction(std::string_view name, double x) const;
    double CallTwoArgumentsFunction(std::string_view name, double first, double second) const;

private:
    // Where a run is in numbers_ and in the names.
    struct Cursor {
        const double* number;
        std::uint32_t name = 0;
    };
    void Run(vlm::formula::ActionKind kind, Cursor& cursor, std::vector<double>& stack) const;
    std::string_view Name(std::uint32_t index) const;

    // The steps in order, one byte each: a formula's text of n bytes makes up to n of them. A Number's
    // value is the next of numbers_, a Variable's or a call's name the next of names_.
    std::vector<vlm::formula::ActionKind> actions_;
    std::vector<double> numbers_;
    // The names of variables and calls back to back, in the order of their actions; name i ends at
    // nameEnds_[i].
    std::string names_;
    std::vector<std::uint32_t> nameEnds_;
    std::map<std::string, double, std::less<>> variables_;
    std::map<std::string, NoArgumentFunction, std::less<>> noArgumentFunctions_;
    std::map<std::string, OneArgumentFunction, std::less<>> oneArgumentFunctions_;
    std::map<std::string, TwoArgumentsFunction, std::less<>> twoArgumentsFunctions_;
};
