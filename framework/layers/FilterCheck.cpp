/*
 * Runs one text search for a filter and reports it to the debugger. KVBFilterCheck reads the
 * descriptor's flags and custom properties, converts the field to ANSI, has SearchText expand the
 * stored search string and hands the lot to vlm::RunTextSearch. Trace lines go out before and
 * after that call, and the answer is the search's matched flag, which tracing does not change.
 */
#include "framework/layers/FilterCheck.h"

#include "framework/interfaces/GlobalVariableInterface.h"
#include "framework/layers/DescriptorText.h"
#include "framework/search/TextSearch.h"
#include "framework/text/BstrText.h"
#include "framework/variables/Placeholders.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

#include <string>

namespace {

// Holds the debugger without taking a reference, so an instance must not outlive the call that was
// given the pointer.
class Trace {
public:
    explicit Trace(IKVBDebugger* debugger) : debugger_(debugger) {}

    explicit operator bool() const { return debugger_ != nullptr; }

    // The joined string is built before Write looks at the debugger, so KVBFilterCheck tests the
    // Trace first to spare an untraced check that work.
    void Line(const std::string& caption, const std::string& value, LONG type = kKVBLogPlain) {
        Write(caption + ": " + value, type);
    }
    void Write(const std::string& line, LONG type = kKVBLogPlain) {
        if (debugger_)
            debugger_->WriteLog(KVBBstrText(line).Get(), type, nullptr);
    }

private:
    IKVBDebugger* debugger_;
};

// Without an array, or with an object that is none, every placeholder expands to nothing.
std::string SearchText(IKVBComponent* descriptor, IDispatch* globals) {
    ComPtr<IKVBGlobalVariableArray> variables;
    if (globals)
        QueryInterfaceTo(globals, variables);
    const std::string stored = KVBDescriptorText(descriptor, &IKVBComponent::get_String);
    std::string expanded;
    KVBExpandGlobalVariables(variables.Get(), stored.c_str(), expanded);
    return expanded;
}

} // namespace

bool KVBFilterCheck(IKVBComponent* descriptor, IKVBDebugger* debugger, IDispatch* globals, BSTR text,
                    KVBRegexpLimitLog* limits, KVBRegexpCache* cache) {
    ComPtr<IKVBPropertyArray> properties;
    // Starts at 0 because the answer of get_Flags is not looked at.
    LONG flags = 0;
    if (descriptor) {
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        descriptor->get_Flags(&flags);
    }
    const std::string source = KVBAnsiText(text);
    const std::string searchText = SearchText(descriptor, globals);

    Trace trace(debugger);
    if (trace) {
        trace.Line("RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle));
        trace.Line("ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName));
        trace.Line("Action", "Search string");
    }
    vlm::TextSearch search;
    search.flags = flags;
    search.properties = properties.Get();
    search.cache = cache;
    std::string flagsLine = "Flags:";
    // The flags line is passed only while tracing; otherwise the search gets null.
    const vlm::TextSearchResult result =
        vlm::RunTextSearch(search, source, searchText, trace ? &flagsLine : nullptr);
    // Does not depend on tracing: a failed search reaches limits without a debugger too.
    if (result.failed && limits)
        limits->Report(debugger, descriptor, result.error);
    if (trace) {
        trace.Write(flagsLine);
        if (result.failed)
            trace.Line(result.error.title, result.error.message);
        trace.Line("Data", searchText);
        trace.Line("Source", source);
        if (result.matched)
            trace.Line("Status", "Succeeded");
        else
            trace.Line("Status", "Failed", kKVBLogError);
    }
    return result.matched;
}
