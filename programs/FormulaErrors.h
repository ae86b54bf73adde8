// The exceptions of the formula language, one tree: SyntaxError comes from the parser, the EvalError
// kinds from the evaluator (TooManyArgumentsError from the parser too). what() is the message the
// Calculator logs.
#pragma once

#include <exception>
#include <string>

namespace vlm::formula {

class ParserException : public std::exception {
public:
    explicit ParserException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class SyntaxError : public ParserException {
public:
    using ParserException::ParserException;
};

class EvalError : public ParserException {
public:
    using ParserException::ParserException;
};

class StackUnderflow : public EvalError {
public:
    StackUnderflow() : EvalError("Stack underflow. Check formula syntax.") {}
};

class MathError : public EvalError {
public:
    MathError() : EvalError("Illegal calculation (division by zero, sqrt(-1) etc.).") {}
};

// An error about one variable or function: keeps its name.
class NamedEvalError : public EvalError {
public:
    NamedEvalError(const char* prefix, std::string name) : EvalError(prefix + name), name_(std::move(name)) {}
    const std::string& Name() const { return name_; }

private:
    std::string name_;
};

class VariableNotFound : public NamedEvalError {
public:
    explicit VariableNotFound(std::string name) : NamedEvalError("Variable not found: ", std::move(name)) {}
};

class FunctionNotFound : public NamedEvalError {
public:
    explicit FunctionNotFound(std::string name) : NamedEvalError("Function not found: ", std::move(name)) {}
};

class TooManyArgumentsError : public NamedEvalError {
public:
    explicit TooManyArgumentsError(std::string name)
        : NamedEvalError("Too many arguments for function: ", std::move(name)) {}
};

} // namespace vlm::formula
