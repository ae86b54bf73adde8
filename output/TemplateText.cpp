#include "output/TemplateText.h"

#include "framework/variables/PlaceholderScanner.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <map>

namespace {

class BoundedExpander final : public KVBPlaceholderSink {
public:
    BoundedExpander(const KVBVariableTree& variables, std::string& out, std::size_t limit)
        : variables_(variables), out_(out), limit_(limit) {}

    void Text(std::string_view bytes) override { Append(bytes); }
    void Placeholder(const std::string& name) override {
        if (tooLarge_)
            return;
        auto found = values_.find(name);
        if (found == values_.end())
            found = values_.emplace(name, KVBVariableTreeText(variables_, name)).first;
        Append(found->second);
    }
    bool TooLarge() const { return tooLarge_; }

private:
    void Append(std::string_view bytes) {
        if (tooLarge_)
            return;
        if (bytes.size() > limit_ - out_.size()) {
            out_.append(bytes.substr(0, limit_ - out_.size()));
            tooLarge_ = true;
            return;
        }
        out_.append(bytes);
    }

    const KVBVariableTree& variables_;
    std::string& out_;
    const std::size_t limit_;
    std::map<std::string, std::string> values_;
    bool tooLarge_ = false;
};

} // namespace

bool KVBExpandTemplate(std::string_view text, const KVBVariableTree& variables, std::string& out,
                       std::size_t limit) {
    out.clear();
    BoundedExpander expander(variables, out, limit);
    KVBScanPlaceholders(text, expander);
    return !expander.TooLarge();
}

std::string KVBTemplateTooLargeText(const char* what, std::size_t limit) {
    return std::string(what ? what : "") + " would be longer than " + std::to_string(limit) + " bytes";
}

void KVBStoreVariableText(const KVBVariableTree& variables, const std::string& name,
                          const std::string& text) {
    const ComPtr<IDispatch> variable = variables.Lookup(name.c_str());
    if (!variable)
        return;
    vlm::Variant value(std::u16string_view(vlm::AnsiToWide(text)));
    PutVariableValueEx(variable.Get(), value.Get());
}
