/*
 * Splits a text into plain runs and placeholder names in one pass, a byte at a time, remembering
 * only the previous byte and whether a "<" is held back or a name is open. Plain bytes gather
 * until a placeholder completes or the text ends, so "a<%b%>c" reports Text "a", Placeholder "b",
 * Text "c". Finish has to follow the last Step, because bytes still held reach the sink only
 * there.
 */
#include "framework/variables/PlaceholderScanner.h"

namespace {

class Scanner {
public:
    explicit Scanner(KVBPlaceholderSink& sink) : sink_(sink) {}

    void Step(char c) {
        if (c == '%')
            Percent();
        else
            Other(c);
        previous_ = c;
    }

    void Finish() {
        if (collecting_)
            Unfinished();
        // Comes after the open name, to keep text order: "<%a<" ends as "<%a<".
        if (pendingLess_)
            plain_ += '<';
        Flush();
    }

private:
    void Percent() {
        if (previous_ == '<') {
            // In "<%a<%b%>" the second "<%" clears "a" and drops the held "<", so only "b" is
            // reported.
            name_.clear();
            pendingLess_ = false;
            collecting_ = true;
        } else if (!collecting_) {
            plain_ += '%';
        }
    }

    void Other(char c) {
        // This byte is no "%", so the held "<" opens nothing and is released first, into the name
        // or the plain run. In "<<%a%>" the first "<" becomes text and the second opens the name.
        if (pendingLess_) {
            Emit('<');
            pendingLess_ = false;
        }
        if (c == '<') {
            pendingLess_ = true;
        } else if (c == '>' && previous_ != '%') {
            if (collecting_)
                Unfinished();
            plain_ += '>';
        } else if (c == '>') {
            // With no name open, the "%" before this ">" is already in the plain run, so only the
            // ">" is added.
            if (collecting_)
                Complete();
            else
                plain_ += '>';
        } else {
            Emit(c);
        }
    }

    void Emit(char c) {
        if (collecting_)
            name_ += c;
        else
            plain_ += c;
    }

    // An open placeholder that ends without "%>" stands as written, less its dropped "%".
    void Unfinished() {
        // "<%a%b>" has gathered the name "ab" when the ">" arrives, and comes out as "<%ab>".
        plain_ += "<%";
        plain_ += name_;
        name_.clear();
        collecting_ = false;
    }

    void Complete() {
        // The text before the placeholder has to reach the sink ahead of the name, or an expander
        // would put the value in front of it.
        Flush();
        sink_.Placeholder(name_);
        name_.clear();
        collecting_ = false;
    }

    void Flush() {
        if (!plain_.empty())
            sink_.Text(plain_);
        plain_.clear();
    }

    KVBPlaceholderSink& sink_;
    char previous_ = 0;
    bool pendingLess_ = false;
    bool collecting_ = false;
    std::string name_;
    std::string plain_;
};

} // namespace

void KVBScanPlaceholders(std::string_view text, KVBPlaceholderSink& sink) {
    Scanner scanner(sink);
    for (const char c : text) {
        if (c == '\0')
            break;
        scanner.Step(c);
    }
    scanner.Finish();
}
