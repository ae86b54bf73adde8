/*
 * Fills the placeholders of a setting into a text of limited size, and stores a result text in a
 * script variable. The scanner feeds BoundedFill piece by piece, and its overflow flag becomes the
 * return value.
 */
#include "programs/SettingText.h"

#include "framework/variables/PlaceholderScanner.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <map>

namespace setting_text {

class BoundedFill final : public KVBPlaceholderSink {
public:
    BoundedFill(const KVBVariableTree& variables, std::string& out, std::size_t limit)
        : variables_(variables), out_(out), limit_(limit) {}

    void Text(std::string_view bytes) override { Append(bytes); }
    void Placeholder(const std::string& name) override {
        if (overflow_)
            return;
        // Each name is looked up once per fill, so a repeated placeholder gets the same text.
        auto found = values_.find(name);
        if (found == values_.end())
            found = values_.emplace(name, KVBVariableTreeText(variables_, name)).first;
        Append(found->second);
    }
    bool Overflow() const { return overflow_; }

private:
    void Append(std::string_view bytes) {
        if (overflow_)
            return;
        // The subtraction cannot wrap, as out starts empty and never passes the limit. With limit
        // 10 and 8 bytes held, a piece of 5 adds 2 and sets overflow_, which also keeps later,
        // shorter pieces out.
        if (bytes.size() > limit_ - out_.size()) {
            out_.append(bytes.substr(0, limit_ - out_.size()));
            overflow_ = true;
            return;
        }
        out_.append(bytes);
    }

    const KVBVariableTree& variables_;
    std::string& out_;
    const std::size_t limit_;
    std::map<std::string, std::string> values_;
    bool overflow_ = false;
};

} // namespace setting_text

bool KVBFillSettingText(std::string_view text, const KVBVariableTree& variables, std::string& out,
                        std::size_t limit) {
    out.clear();
    setting_text::BoundedFill fill(variables, out, limit);
    KVBScanPlaceholders(text, fill);
    return !fill.Overflow();
}

void KVBStoreSettingResult(const KVBVariableTree& variables, const std::string& name,
                           const std::string& text) {
    // An empty or unknown name finds no variable, and the result is dropped silently.
    const ComPtr<IDispatch> variable = variables.Lookup(name.c_str());
    if (!variable)
        return;
    vlm::Variant value(std::u16string_view(vlm::AnsiToWide(text)));
    PutVariableValueEx(variable.Get(), value.Get());
}
