/*
 * Expands placeholders into a caller's string under a byte limit, and writes text back into a
 * script variable. The scanner reports plain runs and names to a sink in text order; the sink
 * keeps the text found for each name, and both kinds of output pass through one bounded append.
 * The first piece that does not fit sets a flag that stops all later output, so a cut result is
 * still a prefix of the full expansion.
 */
#include "framework/variables/BoundedExpansion.h"

#include "framework/variables/PlaceholderScanner.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <map>

namespace bounded_expansion {

class BoundedFill final : public KVBPlaceholderSink {
public:
    BoundedFill(const KVBVariableTree& variables, KVBValueLines lines, std::string& out, std::size_t limit)
        : variables_(variables), lines_(lines), out_(out), limit_(limit) {}

    void Text(std::string_view bytes) override { Append(bytes); }
    void Placeholder(const std::string& name) override {
        // The scanner runs on to the end of the text after the cut; returning here spares reading
        // variables whose text would be dropped.
        if (tooLarge_)
            return;
        auto found = values_.find(name);
        if (found == values_.end()) {
            std::string value = KVBVariableTreeText(variables_, name);
            // Done before the value is stored, so repeats need no second pass. Each byte is
            // replaced singly: a CR LF pair gives two blanks and the length stays the same.
            if (lines_ == KVBValueLines::Flatten)
                std::replace_if(
                    value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
            found = values_.emplace(name, std::move(value)).first;
        }
        Append(found->second);
    }
    bool TooLarge() const { return tooLarge_; }

private:
    void Append(std::string_view bytes) {
        // An empty piece fits even at the limit, so without this check a later empty value would
        // turn the flag back to false.
        if (!tooLarge_)
            tooLarge_ = !KVBAppendBounded(out_, bytes, limit_);
    }

    const KVBVariableTree& variables_;
    const KVBValueLines lines_;
    std::string& out_;
    const std::size_t limit_;
    std::map<std::string, std::string> values_;
    bool tooLarge_ = false;
};

} // namespace bounded_expansion

bool KVBAppendBounded(std::string& out, std::string_view bytes, std::size_t limit) {
    // Needs out.size() <= limit, or the unsigned difference wraps. With limit 10, 8 bytes in out
    // and 5 to add, 5 > 2 holds, so two bytes are added and the result is false.
    if (bytes.size() > limit - out.size()) {
        out.append(bytes.substr(0, limit - out.size()));
        return false;
    }
    out.append(bytes);
    return true;
}

bool KVBFillPlaceholders(std::string_view text, const KVBVariableTree& variables, std::string& out,
                         std::size_t limit, KVBValueLines lines) {
    // Emptied before the scan, so text must not point into out.
    out.clear();
    bounded_expansion::BoundedFill fill(variables, lines, out, limit);
    KVBScanPlaceholders(text, fill);
    return !fill.TooLarge();
}

void KVBStoreVariableText(const KVBVariableTree& variables, const std::string& name,
                          const std::string& text) {
    const ComPtr<IDispatch> variable = variables.Lookup(name.c_str());
    if (!variable)
        return;
    vlm::Variant value(std::u16string_view(vlm::AnsiToWide(text)));
    PutVariableValueEx(variable.Get(), value.Get());
}
