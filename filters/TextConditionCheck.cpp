/*
 * Evaluates one stored condition against a VARIANT and returns whether it holds, tracing each
 * stage when a debugger is attached. KVBTextConditionCheck reads the settings word and sorts the
 * value by type; a string goes on to CheckText, which expands the defined text, converts the value
 * to ANSI and hands both to RunExpression or RunAction. Those return the plain outcome: negation
 * is applied once, at the end of the entry point, so an early return added there would skip both
 * it and the Status line.
 */
#include "filters/TextConditionCheck.h"

#include "framework/host/DebugOutput.h"
#include "framework/layers/DescriptorText.h"
#include "framework/persistence/PropertyArrayInterface.h"
#include "framework/search/LineBlockSearch.h"
#include "framework/search/SearchPattern.h"
#include "framework/text/BstrText.h"
#include "framework/text/CaseFold.h"
#include "framework/text/TextBuffer.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

// Borrows the debugger without taking a reference, so it must not outlive the check it was made
// for. Callers test it with operator bool first, because Line dereferences the pointer unchecked.
class Trace {
public:
    explicit Trace(IKVBDebugger* debugger) : debugger_(debugger) {}

    explicit operator bool() const { return debugger_ != nullptr; }

    // Only with a debugger: the callers build no text without one.
    void Line(const std::string& caption, const std::string& value, LONG type = kKVBLogPlain) {
        debugger_->WriteLog(KVBBstrText(caption + ": " + value).Get(), type, nullptr);
    }
    void Lines(const char* caption, const std::string& text) {
        KVBWriteDebugLogLines(debugger_, caption, text.c_str(), nullptr);
    }

private:
    IKVBDebugger* debugger_;
};

// The action's outcome, or false for the actions that make no test.
bool RunAction(LONG action, std::string_view text, std::string_view data, bool matchCase) {
    switch (action) {
    case KVBTextActionEmpty:
        return text.empty();
    case KVBTextActionEquals:
        return vlm::TextEqual(text, data, matchCase);
    case KVBTextActionContains:
        // Linear in the text for a given defined text; an empty one is found at the start.
        return vlm::TextFind(text, data, matchCase).has_value();
    case KVBTextActionBeginsWith:
        return vlm::TextPrefix(text, data, matchCase).has_value();
    case KVBTextActionEndsWith:
        return vlm::TextSuffix(text, data, matchCase).has_value();
    // The false returned here is still subject to negation: flags 0x205 select action 5, which
    // gives false, and bit 0x200 turns that into a condition that holds.
    default:
        return false;
    }
}

// The action value is the index, so the names must keep the order of the KVBTextAction constants.
// Actions 5 to 15 give null, and CheckText then writes no Action line.
const char* ActionName(LONG action) {
    static constexpr const char* names[] = {"empty data", "equals", "contains", "begin with", "end with"};
    return action >= 0 && action < static_cast<LONG>(std::size(names)) ? names[action] : nullptr;
}

std::string ActionLine(const char* name, bool negated) {
    return std::string("Check for ") + (negated ? "not " : "") + name;
}

// The expression over the whole text; a failure is traced and does not hold.
bool RunExpression(CKVBSearchPattern& pattern, const std::string& data, std::string_view text, Trace& trace,
                   const vlm::RegexpErrorSink& errors, KVBRegexpCache* cache) {
    bool matched = false;
    vlm::RegexpError error;
    // Compiling and matching both run inside the guarded call, so an error from either one reaches
    // the same two reports below.
    const bool ran = vlm::CatchRegexpErrors(
        [&] {
            // The expression ends at its first null byte.
            const std::string_view expression(data.c_str());
            const vlm::CompiledExpression compiled =
                cache ? cache->Compiled(pattern, expression) : pattern.CompileExpression(expression);
            boost::cmatch results;
            // The text goes in as a pointer range, so a zero byte inside it does not cut it short,
            // unlike the expression.
            matched = pattern.Match(compiled, text.data(), text.data() + text.size(), results);
        },
        error);
    if (!ran && trace)
        trace.Line(error.title, error.message);
    // The sink is told even without a debugger, and gets the whole defined text, including any
    // part behind a null byte that was not compiled.
    if (!ran && errors) {
        error.expression = data;
        errors(error);
    }
    return ran && matched;
}

bool CheckText(IKVBComponent* descriptor, IKVBPropertyArray* properties, LONG flags,
               const KVBVariableTree& variables, BSTR value, Trace& trace, const vlm::RegexpErrorSink& errors,
               KVBRegexpCache* cache) {
    vlm::Bstr stored;
    if (descriptor)
        descriptor->get_String(stored.ReleaseAndGetAddressOf());
    CKVBTextBuffer<4096> expanded;
    KVBExpandVariablesW(stored.Get(), variables, expanded);
    // Copied by length rather than as a C string, so a zero byte in the expanded text still takes
    // part in the comparisons.
    const std::string data(expanded.Data(), static_cast<std::size_t>(expanded.Length()));
    const std::string text = KVBAnsiText(value);
    // For example, flags 0x251 split into action 1, match case and regular expression, with 0x200
    // left for the caller to apply.
    const LONG action = flags & KVBTextActionMask;
    const bool matchCase = flags & KVBTextMatchCase;
    const bool regexp = flags & KVBTextRegExp;
    // Reads (and creates) the flag word only in the regular-expression mode.
    CKVBSearchPattern pattern(properties, kKVBRegexpFlagsName, regexp, true);

    if (trace) {
        trace.Line("RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle));
        trace.Line("ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName));
        trace.Line("Flags", regexp ? "RegExps" + vlm::SearchFlagNames(pattern.Flags(), pattern.MatchOptions(),
                                                                      pattern.SyntaxOptions())
                            : matchCase ? "MatchCase "
                                        : "NoCase ");
        trace.Lines("Source", text);
        if (action != KVBTextActionEmpty)
            trace.Lines("Data", data);
    }
    // The expression mode wins over the action: from here on neither action nor matchCase
    // influences the outcome.
    if (regexp)
        return RunExpression(pattern, data, text, trace, errors, cache);
    if (const char* name = ActionName(action); name && trace)
        trace.Line("Action", ActionLine(name, flags & KVBTextCriterionNotMet));
    return RunAction(action, text, data, matchCase);
}

} // namespace

bool KVBTextConditionCheck(IKVBComponent* descriptor, IKVBDebugger* debugger,
                           const KVBVariableTree& variables, const VARIANT& value, KVBRegexpLimitLog* limits,
                           KVBRegexpCache* cache) {
    ComPtr<IKVBPropertyArray> properties;
    LONG flags = 0;
    if (descriptor) {
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        descriptor->get_Flags(&flags);
    }
    const bool negated = flags & KVBTextCriterionNotMet;
    Trace trace(debugger);
    // Stays false for a value that neither branch below takes. A VT_I4 value with flags 0x200
    // therefore ends as true, through the negation.
    bool result = false;
    if (value.vt == VT_BSTR) {
        // Captures locals by reference, which is sound because the sink is used only while
        // CheckText runs. It is always callable, so a null limits has to be tested inside it.
        const vlm::RegexpErrorSink errors = [&](const vlm::RegexpError& error) {
            if (limits)
                limits->Report(debugger, descriptor, error);
        };
        result =
            CheckText(descriptor, properties.Get(), flags, variables, value.bstrVal, trace, errors, cache);
    } else if (value.vt == VT_EMPTY && (flags & KVBTextActionMask) == KVBTextActionEmpty) {
        if (trace)
            trace.Line("Action", ActionLine(ActionName(KVBTextActionEmpty), negated));
        result = true;
    }
    if (negated)
        result = !result;
    if (trace)
        trace.Line("Status", result ? "Succeeded" : "Failed", result ? kKVBLogPlain : kKVBLogError);
    return result;
}
