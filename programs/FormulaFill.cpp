/*
 * Turns the Calculator's text into one the formula parser can read, with bracketed numbers where
 * the placeholders stood. KVBFillFormula empties both results, then hands a sink to the
 * placeholder scanner, which passes it plain text and placeholder names. The first fault ends the
 * filling: the sink ignores whatever the scanner still sends, and the answer is whether fault
 * stayed empty.
 */
#include "programs/FormulaFill.h"

#include "framework/variables/PlaceholderScanner.h"

#include <algorithm>

namespace formula_fill {

constexpr std::string_view kBlanks = " \t\r\n";

class NumberFill final : public KVBPlaceholderSink {
public:
    NumberFill(const KVBVariableTree& variables, std::string& out, std::size_t limit, std::string& fault)
        : variables_(variables), out_(out), limit_(limit), fault_(fault) {}

    void Text(std::string_view bytes) override { Append(bytes); }
    void Placeholder(const std::string& name) override {
        if (!fault_.empty())
            return;
        const std::string value = KVBVariableTreeText(variables_, name);
        if (!KVBIsFormulaNumber(value)) {
            // Written before fault_ is set, since Append drops everything once there is a fault.
            Append("<%" + name + "%>");
            fault_ = "The variable " + name + " holds no number: " + Shown(value);
            return;
        }
        // The brackets keep a sign with its number: with -3, <%x%>^2 becomes (-3)^2, which is 9,
        // where -3^2 would be -9.
        Append("(");
        Append(value);
        Append(")");
    }

private:
    static std::string Shown(std::string value) {
        if (value.size() > kKVBMaxShownFormulaValue)
            value = value.substr(0, kKVBMaxShownFormulaValue) + "...";
        std::replace_if(
            value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
        return value;
    }

    void Append(std::string_view bytes) {
        if (!fault_.empty())
            return;
        // out_ starts empty and is cut at limit_, so the subtraction cannot wrap. With a limit of
        // 10 and 8 bytes written, a piece of 5 adds its first 2 and sets the fault.
        if (bytes.size() > limit_ - out_.size()) {
            out_.append(bytes.substr(0, limit_ - out_.size()));
            fault_ = "The formula is longer than " + std::to_string(limit_) + " bytes.";
            return;
        }
        out_.append(bytes);
    }

    const KVBVariableTree& variables_;
    std::string& out_;
    const std::size_t limit_;
    std::string& fault_;
};

} // namespace formula_fill

bool KVBIsFormulaNumber(std::string_view text) {
    const std::size_t first = text.find_first_not_of(formula_fill::kBlanks);
    if (first == std::string_view::npos)
        return false;
    // The trimmed text has at least one byte, so reading text[at] below needs no length check.
    text = text.substr(first, text.find_last_not_of(formula_fill::kBlanks) + 1 - first);
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        return at - start;
    };
    if (text[at] == '+' || text[at] == '-')
        ++at;
    const std::size_t whole = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (digits() == 0)
            return false;
    } else if (whole == 0) {
        return false;
    }
    // The tokenizer's exponent: a letter, an optional sign and any digits.
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        digits();
    }
    // Anything left over, as in "2)" or "1 2", makes the text no number.
    return at == text.size();
}

bool KVBFillFormula(std::string_view text, const KVBVariableTree& variables, std::string& out,
                    std::size_t limit, std::string& fault) {
    out.clear();
    fault.clear();
    formula_fill::NumberFill fill(variables, out, limit, fault);
    KVBScanPlaceholders(text, fill);
    return fault.empty();
}
