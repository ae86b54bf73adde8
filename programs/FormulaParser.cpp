/*
 * Turns a formula into postfix actions by operator precedence, in two passes over the same text.
 * CheckTokens reads it first to find bad bytes and to size the evaluator's storage; Parser then
 * reads it again and appends the actions. Numbers and variables go straight to the evaluator,
 * while operators, brackets and called names wait on a stack until a weaker operator, a comma or a
 * closing bracket releases them. For 1+2*3 the actions are 1, 2, 3, Mul, Add.
 */
#include "programs/FormulaParser.h"

#include "programs/FormulaBuiltins.h"
#include "programs/FormulaErrors.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace formula_parser {

// The order matters: IsOperator takes every kind up to Power as an operator, so a new operator
// belongs before Number and any other kind after Power.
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

// A token is the bytes [start, start + length) of the text it was read from.
struct Token {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    TokenKind kind;
};

using vlm::formula::ActionKind;
using vlm::formula::SyntaxError;

// "-" has two precedences, chosen by what stands before it. The one stored on the stack is also
// how OperatorAction later tells Sub from Neg, so the two values must stay different.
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
    // A closing bracket counts as well, so the "-" in (1)-2 subtracts, while the one in 2*-3
    // negates.
    return token && (IsOperand(token->kind) || token->kind == TokenKind::CloseBracket);
}

// Sub has no entry, because its precedence depends on its place; Apply passes one of the two
// constants instead. Operators listed here start at 1, above the 0 of a bracket or call on the
// stack.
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

ActionKind OperatorAction(TokenKind kind, int precedence) {
    switch (kind) {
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
        return precedence == kNegationPrecedence ? ActionKind::Neg : ActionKind::Sub;
    case TokenKind::Mul:
        return ActionKind::Mul;
    case TokenKind::Div:
        return ActionKind::Div;
    case TokenKind::Not:
        return ActionKind::Not;
    // Power alone arrives here, as the callers pass nothing but operators.
    default:
        return ActionKind::Power;
    }
}

// Reads the tokens of a text in order; blanks, tabs and line breaks separate them and a 0 byte ends the
// text. A byte that starts no token, or a "." with no digit after it, raises SyntaxError.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : text_(text) {}

    // The next token into token, or false at the end of the text.
    bool Read(Token& token) {
        while (position_ < text_.size()) {
            const char c = text_[position_];
            if (c == '\0')
                return false;
            if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
                ++position_;
                continue;
            }
            const std::size_t start = position_;
            // ReadKind moves position_ past the token, so the length can be taken only after it
            // returns.
            token.kind = ReadKind(c);
            token.start = static_cast<std::uint32_t>(start);
            token.length = static_cast<std::uint32_t>(position_ - start);
            return true;
        }
        return false;
    }

private:
    // Past the end this gives a 0 byte, which is no digit, letter, "=" or ".", so the loops that
    // look ahead stop there without a length check of their own.
    char At(std::size_t position) const { return position < text_.size() ? text_[position] : '\0'; }

    TokenKind ReadKind(char c) {
        if (IsDigit(c) || c == '.') {
            ReadNumber();
            return TokenKind::Number;
        }
        // Digits were handled above, so x2 is one Identifier, while 2x is a Number followed by an
        // Identifier.
        if (IsLetter(c)) {
            while (IsLetter(At(position_)) || IsDigit(At(position_)))
                ++position_;
            return TokenKind::Identifier;
        }
        ++position_;
        // Only "!", "<" and ">" take the "=" into their token. After any other character it is
        // left to be read as a token of its own.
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
            // The number began with ".", which is passed here; .5 is a number, a lone "." is not.
            ++position_;
            point = true;
        }
        if (point) {
            // For 1.+2 the message shows "1.", the part read so far.
            if (!IsDigit(At(position_)))
                throw SyntaxError("Expected digit after '.', number: " +
                                  std::string(text_.substr(start, position_ - start)));
            SkipDigits();
        }
        if (At(position_) == 'e' || At(position_) == 'E') {
            // The letter belongs to the number even when no digits follow: 2e*3 gives the Number
            // 2e, then "*" and 3.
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

// An operator, "(" or called name waiting on the parse's stack; precedence 0 for the last two.
struct Waiting {
    TokenKind kind;
    // A 0 is below the precedence of every infix operator, so the loop in ApplyOperator stops at a
    // bracket or call without testing for one.
    std::uint8_t precedence;
};

// A called name on the stack and the arguments it has seen so far.
struct Call {
    std::uint32_t start;
    std::uint32_t length;
    // Starts at 1, because a call with empty brackets never gets here; each comma adds one.
    int arguments;
};

// The operator-precedence parse, fed token by token from a second read of the checked text.
class Parser {
public:
    // text_ and tokens_ both view the caller's string, which must stay alive and unchanged until
    // Run ends.
    Parser(std::string_view text, KVBFormulaEvaluator& evaluator)
        : text_(text), tokens_(text), evaluator_(evaluator) {}

    void Run() {
        // One token is read ahead, so that the Advance after it fills both current_ and next_.
        // Reading cannot fail here, since CheckTokens has already been through the same text.
        hasNext_ = tokens_.Read(next_);
        Advance();
        while (hasCurrent_)
            Apply();
        // The closing bracket put around the whole formula releases the last operators, so nothing
        // needs flushing here. What remains is an unclosed bracket or call: (1 is parsed as ((1)
        // and leaves one "(".
        if (!operators_.empty())
            throw SyntaxError("Missing ')'.");
    }

private:
    void Advance() {
        // Taken before current_ is overwritten, because it describes the token being left.
        previousEndsOperand_ = EndsOperand(hasCurrent_ ? &current_ : nullptr);
        current_ = next_;
        hasCurrent_ = hasNext_;
        if (hasNext_)
            hasNext_ = tokens_.Read(next_);
    }

    const Token* Next() const { return hasNext_ ? &next_ : nullptr; }

    std::string_view Text(std::uint32_t start, std::uint32_t length) const {
        return text_.substr(start, length);
    }

    void Apply() {
        switch (current_.kind) {
        case TokenKind::Number: {
            if (const Token* next = Next(); next && IsOperand(next->kind))
                throw SyntaxError(kOneAfterAnother);
            evaluator_.AppendNumber(Text(current_.start, current_.length));
            Advance();
            return;
        }
        case TokenKind::Identifier:
            ApplyIdentifier();
            return;
        case TokenKind::Sub:
            // In 5-3 the "-" follows a Number and becomes an infix operator of precedence 5; in
            // 5*-3 it follows "*" and becomes a negation of precedence 7.
            if (previousEndsOperand_)
                ApplyOperator(true, kSubtractionPrecedence);
            else
                ApplyOperator(false, kNegationPrecedence);
            return;
        case TokenKind::Add:
            if (previousEndsOperand_)
                ApplyOperator(true, FixedPrecedence(TokenKind::Add));
            else
                Advance();
            return;
        case TokenKind::Not:
            ApplyOperator(false, FixedPrecedence(TokenKind::Not));
            return;
        case TokenKind::Comma:
            ApplyComma();
            return;
        case TokenKind::OpenBracket: {
            // Empty brackets pass here, which lets an empty formula through: it is parsed as (),
            // appends no action and evaluates to 0.
            const Token* next = Next();
            if (!IsOperandStart(next) && !(next && next->kind == TokenKind::CloseBracket))
                throw SyntaxError(kExpectingAfterOpen);
            operators_.push_back({TokenKind::OpenBracket, 0});
            Advance();
            return;
        }
        case TokenKind::CloseBracket:
            ApplyCloseBracket();
            return;
        default:
            ApplyOperator(true, FixedPrecedence(current_.kind));
            return;
        }
    }

    void ApplyIdentifier() {
        if (const Token* next = Next(); next && IsOperand(next->kind))
            throw SyntaxError(kOneAfterAnother);
        // A copy, because the next Advance replaces current_.
        const Token name = current_;
        Advance();
        // Only an opening bracket right after the name makes it a call; otherwise it is a
        // Variable, and whether it exists shows when the formula runs.
        if (!hasCurrent_ || current_.kind != TokenKind::OpenBracket) {
            evaluator_.AppendNamed(ActionKind::Variable, Text(name.start, name.length));
            return;
        }
        Advance();
        if (hasCurrent_ && current_.kind == TokenKind::CloseBracket) {
            evaluator_.AppendNamed(ActionKind::NoArgumentFunction, Text(name.start, name.length));
            Advance();
            return;
        }
        // This entry also stands for the call's "(", which gets none of its own, so the matching
        // ")" removes a single entry. calls_ must grow and shrink together with these entries.
        operators_.push_back({TokenKind::Identifier, 0});
        calls_.push_back({name.start, name.length, 1});
    }

    // The rule every operator shares: an operand must follow; an infix operator first moves out every
    // operator of the stack that binds at least as tightly.
    void ApplyOperator(bool infix, int precedence) {
        if (!IsOperandStart(Next()))
            throw SyntaxError(kExpectingOperand);
        // A prefix operator releases nothing, because its operand is still to come: in 2*-3,
        // moving out Mul at the "-" would apply it before 3 is on the evaluator's stack.
        if (infix) {
            // Equal precedence releases too, which makes operators left-associative: in 8-3-2 the
            // second "-" moves out the first, giving 8, 3, Sub, 2, Sub, which is 3. In 1+2*3 the
            // "*" of 6 leaves the "+" of 5 waiting.
            while (!operators_.empty() && operators_.back().precedence >= precedence) {
                AppendOperatorAction(operators_.back());
                operators_.pop_back();
            }
        }
        operators_.push_back({current_.kind, static_cast<std::uint8_t>(precedence)});
        Advance();
    }

    void ApplyComma() {
        if (!IsOperandStart(Next()))
            throw SyntaxError(kExpectingOperand);
        // Completes the argument before the comma: in max(1+2, 3) the Add goes out here, ahead of
        // the 3.
        PopToBracket();
        if (calls_.empty())
            throw SyntaxError("',' is allowed within functions only.");
        ++calls_.back().arguments;
        Advance();
    }

    void ApplyCloseBracket() {
        if (const Token* next = Next()) {
            // A "," after ")" ends an argument that closes with a bracket, as in max(sin(0), 2).
            const bool argumentEnds = next->kind == TokenKind::Comma && !calls_.empty();
            if (next->kind != TokenKind::CloseBracket && !IsOperator(next->kind) && !argumentEnds)
                throw SyntaxError("Expected ')' or operator after ')'.");
        }
        // The operators inside the brackets must go out before the call, whose action works on
        // their results.
        PopToBracket();
        // For the formula 1) the text is (1)): the first ")" uses up the added "(", and the second
        // finds the stack empty.
        if (operators_.empty())
            throw SyntaxError("')' found but there is no matching '('.");
        if (operators_.back().kind == TokenKind::Identifier) {
            const Call call = calls_.back();
            calls_.pop_back();
            // max(1, 2, 3) has counted two commas and holds 3 here. The limit matches the
            // evaluator, whose function tables end at two arguments.
            if (call.arguments > 2)
                throw vlm::formula::TooManyArgumentsError(std::string(Text(call.start, call.length)));
            // The name follows its arguments, as postfix order demands: max(1, 2) gives 1, 2, max.
            evaluator_.AppendNamed(call.arguments == 1 ? ActionKind::OneArgumentFunction
                                                       : ActionKind::TwoArgumentsFunction,
                                   Text(call.start, call.length));
        }
        // Removes the "(" or the call's entry, which PopToBracket left in place.
        operators_.pop_back();
        Advance();
    }

    // Moves operators from the stack to the output up to the innermost "(" or call.
    void PopToBracket() {
        while (!operators_.empty()) {
            const TokenKind kind = operators_.back().kind;
            if (kind == TokenKind::OpenBracket || kind == TokenKind::Identifier)
                return;
            AppendOperatorAction(operators_.back());
            operators_.pop_back();
        }
    }

    void AppendOperatorAction(const Waiting& waiting) {
        if (IsOperator(waiting.kind))
            evaluator_.AppendAction(OperatorAction(waiting.kind, waiting.precedence));
    }

    std::string_view text_;
    Tokenizer tokens_;
    KVBFormulaEvaluator& evaluator_;
    Token current_{}, next_{};
    bool hasCurrent_ = false, hasNext_ = false, previousEndsOperand_ = false;
    std::vector<Waiting> operators_;
    // One entry for each Identifier entry in operators_, in the same order, so the last one is the
    // innermost open call.
    std::vector<Call> calls_;
};

// Upper bounds on a formula's actions and on its Number actions.
struct ActionBounds {
    std::size_t actions = 0, numbers = 0;
};

// Reads every token once, so that a byte starting no token is reported before any fault in their
// order; answers how many become actions.
ActionBounds CheckTokens(std::string_view text) {
    // Tokens and calls keep positions in 32 bits, so a longer text would have its positions cut
    // off. The check comes before either pass stores one.
    if (text.size() > UINT32_MAX)
        throw std::length_error("The formula is too long.");
    Tokenizer tokens(text);
    Token token{};
    ActionBounds bounds;
    while (tokens.Read(token)) {
        // Brackets and commas only steer the parse. In (1+2*sin(3)) the other six tokens, three of
        // them Numbers, each become one action.
        if (token.kind != TokenKind::OpenBracket && token.kind != TokenKind::CloseBracket &&
            token.kind != TokenKind::Comma)
            ++bounds.actions;
        if (token.kind == TokenKind::Number)
            ++bounds.numbers;
    }
    return bounds;
}

} // namespace formula_parser

// Taken by value because the brackets are added to it. Nothing keeps a view of it after the
// constructor, as both readers are gone by then.
KVBFormulaParser::KVBFormulaParser(std::string formula) {
    KVBRegisterFormulaBuiltins(evaluator_);
    // Both brackets go in before any view of the text is made, since growing the string may move
    // its bytes.
    formula.insert(formula.begin(), '(');
    formula.push_back(')');
    const formula_parser::ActionBounds bounds = formula_parser::CheckTokens(formula);
    evaluator_.ReserveActions(bounds.actions, bounds.numbers);
    formula_parser::Parser(formula, evaluator_).Run();
}
