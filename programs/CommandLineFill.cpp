#include "programs/CommandLineFill.h"

#include "framework/variables/PlaceholderScanner.h"
#include "platform/win32/CommandLine.h"

#include <algorithm>

namespace command_line_fill {

class EscapingFill final : public KVBPlaceholderSink {
public:
    EscapingFill(const KVBVariableTree& variables, std::string& out, std::size_t limit, bool programName)
        : variables_(variables), out_(out), limit_(limit), programName_(programName) {}

    // Follows the quoting state the user's own text leaves, by the same rules the line is split by.
    void Text(std::string_view bytes) override {
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            const char c = bytes[at];
            if (c == '\\') {
                ++slashes_;
                continue;
            }
            if (c == '"' && !programName_ && slashes_ % 2 == 0) {
                if (quoted_ && at + 1 < bytes.size() && bytes[at + 1] == '"')
                    ++at;
                else
                    quoted_ = !quoted_;
            } else if (c == '"' && programName_) {
                quoted_ = !quoted_;
            }
            slashes_ = 0;
        }
        Append(bytes);
    }
    void Placeholder(const std::string& name) override {
        std::string value = KVBVariableTreeText(variables_, name);
        if (programName_)
            value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
        else
            value = EscapedAfterSlashes(vlm::EscapeCommandLineText(value, quoted_));
        slashes_ = 0;
        Append(value);
    }
    bool Overflow() const { return overflow_; }

private:
    // Backslashes the user typed just before the value join a run of the value's own that ends in a
    // quote, and an odd run would turn that quote into one that ends or opens quoting: the user's are
    // doubled so that they stay the characters they were and the value's quote stays what it escaped.
    std::string EscapedAfterSlashes(std::string escaped) const {
        const std::size_t run = escaped.find_first_not_of('\\');
        if (slashes_ > 0 && run != std::string::npos && escaped[run] == '"')
            escaped.insert(0, slashes_, '\\');
        return escaped;
    }

    void Append(std::string_view bytes) {
        if (overflow_)
            return;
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
    const bool programName_;
    bool quoted_ = false;
    std::size_t slashes_ = 0;
    bool overflow_ = false;
};

bool Fill(std::string_view text, const KVBVariableTree& variables, std::string& out, std::size_t limit,
          bool programName) {
    out.clear();
    EscapingFill fill(variables, out, limit, programName);
    KVBScanPlaceholders(text, fill);
    return !fill.Overflow();
}

} // namespace command_line_fill

bool KVBFillCommandArguments(std::string_view text, const KVBVariableTree& variables, std::string& out,
                             std::size_t limit) {
    return command_line_fill::Fill(text, variables, out, limit, false);
}

bool KVBFillProgramName(std::string_view text, const KVBVariableTree& variables, std::string& out,
                        std::size_t limit) {
    return command_line_fill::Fill(text, variables, out, limit, true);
}
