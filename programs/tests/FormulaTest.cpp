// The formula language through KVBFormulaParser: values, the message of every fault and the class it
// is raised as, and the cost of a long formula.
#include "programs/FormulaErrors.h"
#include "programs/FormulaParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <ctime>
#include <numbers>
#include <optional>
#include <string>

namespace formula_test {

double Value(const std::string& formula) {
    // Parsing and evaluation happen in one expression with a parser of its own, so a fault from
    // either reaches the caller as an exception and nothing carries over between formulas.
    return KVBFormulaParser(formula).Evaluate();
}

enum class Fault { Syntax, TooManyArguments, StackUnderflow, Math, VariableNotFound, FunctionNotFound };

struct FaultCase {
    const char* formula;
    Fault fault;
    std::string message;
};

// The fault a formula ends in, from parsing or evaluation, as its class and message.
std::optional<std::pair<Fault, std::string>> FaultOf(const std::string& formula) {
    // An exception of a class not listed here passes through and fails the test that called,
    // instead of being counted as some fault.
    try {
        Value(formula);
    } catch (const vlm::formula::SyntaxError& error) {
        return std::pair(Fault::Syntax, std::string(error.what()));
    } catch (const vlm::formula::TooManyArgumentsError& error) {
        return std::pair(Fault::TooManyArguments, std::string(error.what()));
    } catch (const vlm::formula::StackUnderflow& error) {
        return std::pair(Fault::StackUnderflow, std::string(error.what()));
    } catch (const vlm::formula::MathError& error) {
        return std::pair(Fault::Math, std::string(error.what()));
    } catch (const vlm::formula::VariableNotFound& error) {
        return std::pair(Fault::VariableNotFound, std::string(error.what()));
    } catch (const vlm::formula::FunctionNotFound& error) {
        return std::pair(Fault::FunctionNotFound, std::string(error.what()));
    }
    // Reached when the formula has a value; the caller must check for it before reading the pair.
    return std::nullopt;
}

const std::string kExpectingOperand = "Expecting a variable, function, '(', number, not or negate operator.";
// Differs from the text above by the ')' it also allows. A formula's start gets this wording too,
// as the case "+ 1" shows.
const std::string kExpectingAfterOpen =
    "Expecting a variable, function, '(', ')', number, not or negate operator.";
// The same text is reported for names as for numbers: "x y" and "sin 1" end in it just like "2 3".
const std::string kOneAfterAnother = "One after another number is not allowed.";
const std::string kAfterClose = "Expected ')' or operator after ')'.";
const std::string kUnderflow = "Stack underflow. Check formula syntax.";
const std::string kIllegal = "Illegal calculation (division by zero, sqrt(-1) etc.).";

// Pins down how operators group. Powers go from the left, so 2^3^2 is 8^2 = 64 and not 512, and
// they bind tighter than a sign, so -2^2 is -4. In 1|0&0 the & goes first, giving 1 where the
// other order gives 0. & and | are logical, so 1 & 2 is 1. The result of mod takes the sign of its
// first argument, and an exponent without digits is ignored.
TEST(FormulaTest, Values) {
    const struct {
        const char* formula;
        double value;
    } cases[] = {
        {"", 0},
        {" \t\r\n", 0},
        {"()", 0},
        {"1+2*3", 7},
        {"(1 + 2) * 3", 9},
        {"2^3^2", 64},
        {"-2^2", -4},
        {"2 * - 3", -6},
        {"1--2", 3},
        {"2 ^ - 1", 0.5},
        {"- - 1", 1},
        {"!!5", 1},
        {"1 < 2 = 1", 1},
        {"1|0&0", 1},
        {"abs( + 2)", 2},
        {".5", 0.5},
        {"1e3", 1000},
        {"007", 7},
        {"123456789012345678", 123456789012345678.0},
        // 2^53 + 1 has no double: both conversions round it to even.
        {"9007199254740993", 9007199254740992.0},
        {"12345678901234567890123", 12345678901234567890123.0},
        {"1E-3", 0.001},
        {"1e", 1},
        {"2E+", 2},
        {"7 / 2", 3.5},
        {"5 = 5.0", 1},
        {"1 & 2", 1},
        {"0 | 0", 0},
        {"! 3", 0},
        {"! 0", 1},
        {"2 > 1", 1},
        {"1 >= 2", 0},
        {"1 <= 1", 1},
        {"1 != 2", 1},
        {"10 - 4 - 3", 3},
        {"8 / 4 / 2", 1},
        {"mod(7, 3)", 1},
        {"mod(-7,3)", -1},
        {"pow(2, 10)", 1024},
        {"atan2(1, 1)", std::numbers::pi / 4},
        {"max(1, 2)", 2},
        {"max(3, 3)", 3},
        {"min(2, 5)", 2},
        {"abs(-2.5)", 2.5},
        {"floor(-1.5)", -2},
        {"ceil(-1.5)", -1},
        {"max(2, sin(0))", 2},
        {"max((1, 2))", 2},
        {"sqrt(16) + log10(100) + exp(0) + log(1)", 7},
        {"cos(0) + cosh(0) + tan(0) + tanh(0) + sinh(0) + asin(0) + acos(1) + atan(0)", 2},
        {"1 +\r\n 2", 3},
        // A "," may follow a ")" that ends an argument.
        {"max(sin(0), 2)", 2},
        {"min((1 + 2), 4)", 3},
        {"max(max(1, 5), max(2, 3))", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        double value = 0;
        // Caught inside the loop, so a formula that throws is reported under its own trace and the
        // rest of the table still runs.
        try {
            value = Value(c.formula);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
            continue;
        }
        // The comparison allows the last few bits to differ (4 ULPs), which suits results such as
        // atan2(1, 1).
        EXPECT_DOUBLE_EQ(c.value, value);
    }
}

// Fixes both the class and the exact text of a fault, because the Calculator's log shows that text
// to users. In "1 == 1" the first = is already the comparison, so the second stands where an
// operand is due. Argument counts fail in two ways: max(1) and time(1) are functions not found,
// while max(1,2,3) has too many arguments. "2 ^ 1024" fails because the largest double lies just
// below that power.
TEST(FormulaTest, Faults) {
    const FaultCase cases[] = {
        {"+ 1", Fault::Syntax, kExpectingAfterOpen},
        {"2 * + 3", Fault::Syntax, kExpectingOperand},
        {"2 3", Fault::Syntax, kOneAfterAnother},
        {"2x", Fault::Syntax, kOneAfterAnother},
        {"x y", Fault::Syntax, kOneAfterAnother},
        {"sin 1", Fault::Syntax, kOneAfterAnother},
        {"1e5.5", Fault::Syntax, kOneAfterAnother},
        {"1.", Fault::Syntax, "Expected digit after '.', number: 1."},
        {"2 + 3.x", Fault::Syntax, "Expected digit after '.', number: 3."},
        {"(1", Fault::Syntax, "Missing ')'."},
        {"1)", Fault::Syntax, "')' found but there is no matching '('."},
        {"1 , 2", Fault::Syntax, "',' is allowed within functions only."},
        {"(1), 2", Fault::Syntax, kAfterClose},
        {"sin(1), 2", Fault::Syntax, "',' is allowed within functions only."},
        {"1 +", Fault::Syntax, kExpectingOperand},
        {"1 == 1", Fault::Syntax, kExpectingOperand},
        {"1 && 1", Fault::Syntax, kExpectingOperand},
        {"1 <> 1", Fault::Syntax, kExpectingOperand},
        {"max(1,)", Fault::Syntax, kExpectingOperand},
        {"(1)(2)", Fault::Syntax, kAfterClose},
        {"(1) 2", Fault::Syntax, kAfterClose},
        {"$", Fault::Syntax, "Invalid character: $"},
        {"1 + \xe9", Fault::Syntax, "Invalid character: \xe9"},
        // Tokenizing comes first: the character is reported before the order of the tokens.
        {"1 1 #", Fault::Syntax, "Invalid character: #"},
        {"max(1,2,3)", Fault::TooManyArguments, "Too many arguments for function: max"},
        {"1/0", Fault::Math, kIllegal},
        {"0 / 0", Fault::Math, kIllegal},
        {"sqrt(-1)", Fault::Math, kIllegal},
        {"log(0)", Fault::Math, kIllegal},
        {"acos(2)", Fault::Math, kIllegal},
        {"2 ^ 1024", Fault::Math, kIllegal},
        {"exp(1000)", Fault::Math, kIllegal},
        {"1e999", Fault::Math, kIllegal},
        // Checked after each step: the infinite middle value fails though the end would not.
        {"1 / (1 / 0)", Fault::Math, kIllegal},
        {"x", Fault::VariableNotFound, "Variable not found: x"},
        {"SIN(1)", Fault::FunctionNotFound, "Function not found: SIN"},
        {"foo(1)", Fault::FunctionNotFound, "Function not found: foo"},
        {"max(1)", Fault::FunctionNotFound, "Function not found: max"},
        {"sin()", Fault::FunctionNotFound, "Function not found: sin"},
        {"time(1)", Fault::FunctionNotFound, "Function not found: time"},
        {"time() 2", Fault::StackUnderflow, kUnderflow},
        {"abs( + )", Fault::StackUnderflow, kUnderflow},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.formula);
        const auto fault = FaultOf(c.formula);
        // Ends the test at a formula that raised nothing, as the lines below read the pair.
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(c.fault, fault->first);
        EXPECT_EQ(c.message, fault->second);
    }
}

TEST(FormulaTest, ErrorsShareOneTree) {
    try {
        Value("max(1, 2, 3)");
        FAIL();
    } catch (const vlm::formula::EvalError& error) {
        // The cast is unchecked and holds because three arguments to max raise exactly this class,
        // as the table of faults verifies. Should that change, the cast has to change with it.
        EXPECT_EQ("max", static_cast<const vlm::formula::TooManyArgumentsError&>(error).Name());
    }
    // An unknown function and a syntax fault are caught here through base classes, so callers can
    // handle faults without listing the classes one by one.
    EXPECT_THROW(Value("SIN(1)"), vlm::formula::ParserException);
    EXPECT_THROW(Value("1 +"), std::exception);
}

TEST(FormulaTest, TimeIsWholeSecondsSinceTheEpoch) {
    // Between the clock read before and after: two readings of time() may fall in different seconds.
    for (const char* formula : {"time()", "pow(time(), 1)"}) {
        const double before = static_cast<double>(std::time(nullptr));
        const double now = Value(formula);
        const double after = static_cast<double>(std::time(nullptr));
        EXPECT_EQ(std::floor(now), now) << formula;
        EXPECT_GE(now, before) << formula;
        EXPECT_LE(now, after) << formula;
    }
}

TEST(FormulaTest, NumbersIgnoreTheLocale) {
    // scripts/install-deps generates de_DE.UTF-8; the conversion must hold in it.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string the pointer refers
    // to.
    const std::string saved = previous ? previous : "C";
    // A failed setlocale changes nothing, so the skip leaves the locale as it was. A comma locale
    // is needed here because a conversion that follows it would stop at the point and read "1.5"
    // as 1.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_DOUBLE_EQ(1.5, Value("1.5"));
    EXPECT_DOUBLE_EQ(2500, Value("2.5e3"));
    EXPECT_DOUBLE_EQ(0.25, Value(".25"));
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // checks above are EXPECTs, which do not return early and so cannot jump over this line.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(FormulaTest, ParsesAMegabyteOfSumsBracketsAndNestedCalls) {
    // The parser keeps its own stacks: a megabyte of nesting neither recurses nor overflows.
    const std::size_t bytes = 1024 * 1024;
    std::string sums = "1";
    while (sums.size() < bytes)
        sums += "+1";
    // One leading 1 and 524288 additions, the same count as in the Calculator's megabyte test.
    EXPECT_DOUBLE_EQ(524289, Value(sums));
    const std::size_t depth = bytes / 2;
    // 524288 brackets are open at once when the parser reaches the 1.
    EXPECT_DOUBLE_EQ(1, Value(std::string(depth, '(') + "1" + std::string(depth, ')')));
    std::string calls;
    // Builds 131072 calls, each nested as the second argument of the one before. The innermost is
    // max(1,2), and its 2 wins again at each level on the way out. With seven characters a call
    // the text stays somewhat below a megabyte.
    for (std::size_t i = 0; i < bytes / 8; ++i)
        calls += "max(1,";
    calls += "2" + std::string(bytes / 8, ')');
    EXPECT_DOUBLE_EQ(2, Value(calls));
}

} // namespace formula_test
