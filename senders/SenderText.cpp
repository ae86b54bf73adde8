#include "senders/SenderText.h"

#include "framework/variables/PlaceholderScanner.h"

#include <algorithm>
#include <map>

namespace sender_text {
class Expander final : public KVBPlaceholderSink {
public:
    Expander(const KVBVariableTree& variables, KVBValueLines lines, std::string& out, std::size_t limit)
        : variables_(variables), lines_(lines), out_(out), limit_(limit) {}

    void Text(std::string_view bytes) override { Add(bytes); }
    void Placeholder(const std::string& name) override {
        auto found = values_.find(name);
        if (found == values_.end()) {
            std::string value = KVBVariableTreeText(variables_, name);
            if (lines_ == KVBValueLines::Flatten)
                std::replace_if(
                    value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
            found = values_.emplace(name, std::move(value)).first;
        }
        Add(found->second);
    }
    bool TooLarge() const { return tooLarge_; }

private:
    void Add(std::string_view bytes) {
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
    KVBValueLines lines_;
    std::string& out_;
    std::size_t limit_;
    std::map<std::string, std::string> values_;
    bool tooLarge_ = false;
};
} // namespace sender_text

bool KVBExpandSenderText(std::string_view text, const KVBVariableTree& variables, KVBValueLines lines,
                         std::string& out, std::size_t limit) {
    out.clear();
    sender_text::Expander expander(variables, lines, out, limit);
    KVBScanPlaceholders(text, expander);
    return !expander.TooLarge();
}
