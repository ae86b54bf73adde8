// KVBFormulaParser: the formula language of the Calculator. Built from the formula text, it cuts the
// text, enclosed in brackets, into tokens and runs an operator-precedence parse over them that hands the
// evaluator (FormulaEvaluator.h) its postfix actions. A fault raises SyntaxError or
// TooManyArgumentsError (FormulaErrors.h) from the constructor.
//
// Precedence, lowest first: "|"; "&"; "=" "!="; "<" ">" "<=" ">="; "+" "-"; "*" "/"; negation; "!";
// "^". Infix operators are left-associative, "^" too. A "+" that follows no operand is dropped. Calls
// take 0, 1 or 2 arguments; names are looked up only when the formula runs. Tokenizing and parsing take
// time linear in the text: each token is applied once and each operator pushed and popped once.
#pragma once

#include "programs/FormulaEvaluator.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::formula {

enum class TokenKind : std::uint8_t {
    Or,
    And,
    Equal,
    NotEqual,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Add,
    Sub,
    Mul,
    Div,
    Not,
    Power,
    Number,
    Identifier,
    Comma,
    OpenBracket,
    CloseBracket,
};

// A token is the bytes [start, start + length) of the text it was read from. A Sub token's precedence
// is fixed when it is applied: 5 as subtraction, 7 as negation.
struct Token {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    TokenKind kind;
    std::uint8_t subPrecedence = 0;
};

// The tokens of text in order; blanks, tabs and line breaks separate them and a 0 byte ends the text.
// A byte that starts no token, or a "." with no digit after it, raises SyntaxError; a text of 4 GB or
// more, std::length_error.
std::vector<Token> Tokenize(std::string_view text);

} // namespace vlm::formula

class KVBFormulaParser {
public:
    explicit KVBFormulaParser(std::string formula);

    // The formula's value, or one of the EvalError kinds.
    double Evaluate() const { return evaluator_.Evaluate(); }
    const KVBFormulaEvaluator& Evaluator() const { return evaluator_; }

private:
    using Token = vlm::formula::Token;

    void Parse();
    void Apply(Token& token);
    void ApplyIdentifier(const Token& token);
    // The rule every operator shares: an operand must follow; an infix operator first moves out every
    // operator of the stack that binds at least as tightly.
    void ApplyOperator(bool infix, int precedence);
    int Precedence(const Token& token) const;
    void ApplyComma();
    void ApplyCloseBracket();
    // Moves operators from the stack to the output up to the innermost "(" or call.
    void PopToBracket();
    void AppendOperatorAction(std::size_t token);

    const Token* Next() const;
    const Token* Previous() const;
    std::string_view Text(const Token& token) const;

    std::string text_;
    KVBFormulaEvaluator evaluator_;
    std::vector<Token> tokens_;
    std::size_t current_ = 0;
    // Indices into tokens_ of waiting operators, "(" and called names.
    std::vector<std::uint32_t> operators_;
    std::vector<int> argumentCounts_;
};
