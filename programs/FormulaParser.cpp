#include "programs/FormulaParser.h"

#include "programs/FormulaBuiltins.h"
#include "programs/FormulaErrors.h"

#include <cstdint>
#include <stdexcept>

namespace formula_parser {

using vlm::formula::ActionKind;
using vlm::formula::SyntaxError;
using vlm::formula::Token;
using vlm::formula::TokenKind;

constexpr int kSubtractionPrecedence = 5;
constexpr int kNegationPrecedence = 7;

const char* const kExpectingOperand = "Expecting a variable, function, '(', number, not or negate operator.";
const char* const kExpectingAfterOpen =
    "Expecting a variable, function, '(', ')', number, not or negate operator.";
const char* const kOneAfterAnother = "One after another number is not allowed.";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsOperator(TokenKind kind) {
    return kind <= TokenKind::Power;
}
bool IsOperand(TokenKind kind) {
    return kind == TokenKind::Number || kind == TokenKind::Identifier;
}
// What may follow an operator or a comma.
bool IsOperandStart(const Token* token) {
    if (!token)
        return false;
    switch (token->kind) {
    case TokenKind::Identifier:
    case TokenKind::OpenBracket:
    case TokenKind::Number:
    case TokenKind::Not:
    case TokenKind::Sub:
        return true;
    default:
        return false;
    }
}
// The end of an operand: a "-" after it subtracts, a "+" adds.
bool EndsOperand(const Token* token) {
    return token && (IsOperand(token->kind) || token->kind == TokenKind::CloseBracket);
}

int FixedPrecedence(TokenKind kind) {
    switch (kind) {
    case TokenKind::Or:
        return 1;
    case TokenKind::And:
        return 2;
    case TokenKind::Equal:
    case TokenKind::NotEqual:
        return 3;
    case TokenKind::Less:
    case TokenKind::Greater:
    case TokenKind::LessEqual:
    case TokenKind::GreaterEqual:
        return 4;
    case TokenKind::Add:
        return 5;
    case TokenKind::Mul:
    case TokenKind::Div:
        return 6;
    case TokenKind::Not:
        return 8;
    case TokenKind::Power:
        return 9;
    default:
        return 0;
    }
}

ActionKind OperatorAction(const Token& token) {
    switch (token.kind) {
    case TokenKind::Or:
        return ActionKind::Or;
    case TokenKind::And:
        return ActionKind::And;
    case TokenKind::Equal:
        return ActionKind::Equal;
    case TokenKind::NotEqual:
        return ActionKind::NotEqual;
    case TokenKind::Less:
        return ActionKind::Less;
    case TokenKind::Greater:
        return ActionKind::Greater;
    case TokenKind::LessEqual:
        return ActionKind::LessEqual;
    case TokenKind::GreaterEqual:
        return ActionKind::GreaterEqual;
    case TokenKind::Add:
        return ActionKind::Add;
    case TokenKind::Sub:
        return token.subPrecedence == kNegationPrecedence ? ActionKind::Neg : ActionKind::Sub;
    case TokenKind::Mul:
        return ActionKind::Mul;
    case TokenKind::Div:
        return ActionKind::Div;
    case TokenKind::Not:
        return ActionKind::Not;
    default:
        return ActionKind::Power;
    }
}

class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : text_(text) {}

    std::vector<Token> Run() {
        if (text_.size() > UINT32_MAX)
            throw std::length_error("The formula is too long.");
        std::vector<Token> tokens;
        // No more tokens than bytes: one allocation, whose pages are touched only as far as tokens go.
        tokens.reserve(text_.size());
        while (position_ < text_.size()) {
            const char c = text_[position_];
            if (c == '\0')
                break;
            if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
                ++position_;
                continue;
            }
            const std::size_t start = position_;
            const TokenKind kind = Read(c);
            tokens.push_back(
                {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(position_ - start), kind});
        }
        return tokens;
    }

private:
    char At(std::size_t position) const { return position < text_.size() ? text_[position] : '\0'; }

    TokenKind Read(char c) {
        if (IsDigit(c) || c == '.') {
            ReadNumber();
            return TokenKind::Number;
        }
        if (IsLetter(c)) {
            while (IsLetter(At(position_)) || IsDigit(At(position_)))
                ++position_;
            return TokenKind::Identifier;
        }
        ++position_;
        const bool equalFollows = At(position_) == '=';
        switch (c) {
        case '!':
            position_ += equalFollows ? 1 : 0;
            return equalFollows ? TokenKind::NotEqual : TokenKind::Not;
        case '<':
            position_ += equalFollows ? 1 : 0;
            return equalFollows ? TokenKind::LessEqual : TokenKind::Less;
        case '>':
            position_ += equalFollows ? 1 : 0;
            return equalFollows ? TokenKind::GreaterEqual : TokenKind::Greater;
        case '=':
            return TokenKind::Equal;
        case '&':
            return TokenKind::And;
        case '|':
            return TokenKind::Or;
        case '+':
            return TokenKind::Add;
        case '-':
            return TokenKind::Sub;
        case '*':
            return TokenKind::Mul;
        case '/':
            return TokenKind::Div;
        case '^':
            return TokenKind::Power;
        case ',':
            return TokenKind::Comma;
        case '(':
            return TokenKind::OpenBracket;
        case ')':
            return TokenKind::CloseBracket;
        default:
            throw SyntaxError(std::string("Invalid character: ") + c);
        }
    }

    // Digits, an optional "." that needs a digit after it and its digits, then an optional exponent
    // letter with an optional sign and any digits (none needed).
    void ReadNumber() {
        const std::size_t start = position_;
        bool point = false;
        if (IsDigit(At(position_))) {
            SkipDigits();
            if (At(position_) == '.') {
                ++position_;
                point = true;
            }
        } else {
            ++position_;
            point = true;
        }
        if (point) {
            if (!IsDigit(At(position_)))
                throw SyntaxError("Expected digit after '.', number: " +
                                  std::string(text_.substr(start, position_ - start)));
            SkipDigits();
        }
        if (At(position_) == 'e' || At(position_) == 'E') {
            ++position_;
            if (At(position_) == '+' || At(position_) == '-')
                ++position_;
            SkipDigits();
        }
    }

    void SkipDigits() {
        while (IsDigit(At(position_)))
            ++position_;
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

} // namespace formula_parser

std::vector<vlm::formula::Token> vlm::formula::Tokenize(std::string_view text) {
    return formula_parser::Tokenizer(text).Run();
}

KVBFormulaParser::KVBFormulaParser(std::string formula) : text_("(" + std::move(formula) + ")") {
    KVBRegisterFormulaBuiltins(evaluator_);
    tokens_ = vlm::formula::Tokenize(text_);
    evaluator_.ReserveActions(tokens_.size());
    Parse();
    tokens_ = {};
    operators_ = {};
    argumentCounts_ = {};
}

void KVBFormulaParser::Parse() {
    current_ = 0;
    while (current_ < tokens_.size())
        Apply(tokens_[current_]);
    if (!operators_.empty())
        throw vlm::formula::SyntaxError("Missing ')'.");
}

const vlm::formula::Token* KVBFormulaParser::Next() const {
    return current_ + 1 < tokens_.size() ? &tokens_[current_ + 1] : nullptr;
}

const vlm::formula::Token* KVBFormulaParser::Previous() const {
    return current_ > 0 ? &tokens_[current_ - 1] : nullptr;
}

std::string_view KVBFormulaParser::Text(const Token& token) const {
    return std::string_view(text_).substr(token.start, token.length);
}

int KVBFormulaParser::Precedence(const Token& token) const {
    return token.kind == vlm::formula::TokenKind::Sub ? token.subPrecedence
                                                      : formula_parser::FixedPrecedence(token.kind);
}

void KVBFormulaParser::Apply(Token& token) {
    using vlm::formula::TokenKind;
    switch (token.kind) {
    case TokenKind::Number: {
        if (const Token* next = Next(); next && formula_parser::IsOperand(next->kind))
            throw vlm::formula::SyntaxError(formula_parser::kOneAfterAnother);
        evaluator_.AppendNumber(Text(token));
        ++current_;
        return;
    }
    case TokenKind::Identifier:
        ApplyIdentifier(token);
        return;
    case TokenKind::Sub:
        token.subPrecedence = formula_parser::EndsOperand(Previous()) ? formula_parser::kSubtractionPrecedence
                                                                      : formula_parser::kNegationPrecedence;
        ApplyOperator(token.subPrecedence == formula_parser::kSubtractionPrecedence, token.subPrecedence);
        return;
    case TokenKind::Add:
        if (formula_parser::EndsOperand(Previous()))
            ApplyOperator(true, Precedence(token));
        else
            ++current_;
        return;
    case TokenKind::Not:
        ApplyOperator(false, Precedence(token));
        return;
    case TokenKind::Comma:
        ApplyComma();
        return;
    case TokenKind::OpenBracket: {
        const Token* next = Next();
        if (!formula_parser::IsOperandStart(next) && !(next && next->kind == TokenKind::CloseBracket))
            throw vlm::formula::SyntaxError(formula_parser::kExpectingAfterOpen);
        operators_.push_back(static_cast<std::uint32_t>(current_));
        ++current_;
        return;
    }
    case TokenKind::CloseBracket:
        ApplyCloseBracket();
        return;
    default:
        ApplyOperator(true, Precedence(token));
        return;
    }
}

void KVBFormulaParser::ApplyIdentifier(const Token& token) {
    using vlm::formula::ActionKind;
    using vlm::formula::TokenKind;
    if (const Token* next = Next(); next && formula_parser::IsOperand(next->kind))
        throw vlm::formula::SyntaxError(formula_parser::kOneAfterAnother);
    const auto name = static_cast<std::uint32_t>(current_++);
    if (current_ >= tokens_.size() || tokens_[current_].kind != TokenKind::OpenBracket) {
        evaluator_.AppendNamed(ActionKind::Variable, Text(token));
        return;
    }
    ++current_;
    if (current_ < tokens_.size() && tokens_[current_].kind == TokenKind::CloseBracket) {
        evaluator_.AppendNamed(ActionKind::NoArgumentFunction, Text(token));
        ++current_;
        return;
    }
    operators_.push_back(name);
    argumentCounts_.push_back(1);
}

void KVBFormulaParser::ApplyOperator(bool infix, int precedence) {
    if (!formula_parser::IsOperandStart(Next()))
        throw vlm::formula::SyntaxError(formula_parser::kExpectingOperand);
    if (infix) {
        while (!operators_.empty() && Precedence(tokens_[operators_.back()]) >= precedence) {
            AppendOperatorAction(operators_.back());
            operators_.pop_back();
        }
    }
    operators_.push_back(static_cast<std::uint32_t>(current_));
    ++current_;
}

void KVBFormulaParser::ApplyComma() {
    if (!formula_parser::IsOperandStart(Next()))
        throw vlm::formula::SyntaxError(formula_parser::kExpectingOperand);
    PopToBracket();
    if (argumentCounts_.empty())
        throw vlm::formula::SyntaxError("',' is allowed within functions only.");
    ++argumentCounts_.back();
    ++current_;
}

void KVBFormulaParser::ApplyCloseBracket() {
    using vlm::formula::ActionKind;
    using vlm::formula::TokenKind;
    if (const Token* next = Next()) {
        // A "," after ")" ends an argument that closes with a bracket, as in max(sin(0), 2).
        const bool argumentEnds = next->kind == TokenKind::Comma && !argumentCounts_.empty();
        if (next->kind != TokenKind::CloseBracket && !formula_parser::IsOperator(next->kind) && !argumentEnds)
            throw vlm::formula::SyntaxError("Expected ')' or operator after ')'.");
    }
    PopToBracket();
    if (operators_.empty())
        throw vlm::formula::SyntaxError("')' found but there is no matching '('.");
    const Token& top = tokens_[operators_.back()];
    if (top.kind == TokenKind::Identifier) {
        const int arguments = argumentCounts_.back();
        argumentCounts_.pop_back();
        if (arguments > 2)
            throw vlm::formula::TooManyArgumentsError(std::string(Text(top)));
        evaluator_.AppendNamed(
            arguments == 1 ? ActionKind::OneArgumentFunction : ActionKind::TwoArgumentsFunction, Text(top));
    }
    operators_.pop_back();
    ++current_;
}

void KVBFormulaParser::PopToBracket() {
    using vlm::formula::TokenKind;
    while (!operators_.empty()) {
        const TokenKind kind = tokens_[operators_.back()].kind;
        if (kind == TokenKind::OpenBracket || kind == TokenKind::Identifier)
            return;
        AppendOperatorAction(operators_.back());
        operators_.pop_back();
    }
}

void KVBFormulaParser::AppendOperatorAction(std::size_t token) {
    if (formula_parser::IsOperator(tokens_[token].kind))
        evaluator_.AppendAction(formula_parser::OperatorAction(tokens_[token]));
}
