// The Calculator's formula language and result format over arbitrary text: the bytes before the first
// NUL are a formula, those after it a format. A formula either parses or raises a ParserException; a
// parsed formula gives a finite value or an EvalError, and the same value inside one more pair of
// brackets. A format gives a bounded text or raises a standard exception.
#include "programs/FormulaErrors.h"
#include "programs/FormulaParser.h"
#include "programs/ResultFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// The value, or nothing when the formula is refused; any exception outside the formula tree aborts.
std::optional<double> Computed(const std::string& formula) {
    std::optional<KVBFormulaParser> parser;
    try {
        parser.emplace(formula);
    } catch (const vlm::formula::ParserException&) {
        return std::nullopt;
    }
    try {
        const double value = parser->Evaluate();
        Require(std::isfinite(value));
        return value;
    } catch (const vlm::formula::EvalError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string formula(input.substr(0, split));
    const std::optional<double> value = Computed(formula);
    // time() may tick between two runs.
    if (value && formula.find("time") == std::string::npos) {
        const std::optional<double> bracketed = Computed("(" + formula + ")");
        Require(bracketed && *bracketed == *value);
    }
    if (split == std::string_view::npos)
        return 0;
    const std::string format(input.substr(split + 1));
    try {
        const std::string text = KVBFormatResult(format, value.value_or(0));
        // Each conversion prints at most its width or the value's longest form.
        Require(text.size() <= format.size() * (kKVBMaxResultFormatNumber + 400));
    } catch (const std::exception&) {
    }
    return 0;
}
