/*
 * Loops a rule script over the matches of a regular expression, one match per iteration, and puts
 * the matched groups into script variables. WriteScript starts a fresh run, stores the names and
 * writes the head of the loop. Find then handles one item: it builds the pattern, lets Visit match
 * and hand out the groups, and counts the item on a hit. Visit pairs group n with resultNames_[n -
 * 1] and PutGroup looks up the variable by that name, so resultNames_ and variables_ must be
 * filled from the same name list.
 */
#include "iterators/RegexpIterator.h"

#include "framework/layers/DescriptorText.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/search/SearchPattern.h"
#include "framework/text/BstrText.h"
#include "framework/text/TextFunctions.h"
#include "framework/text/Utf8.h"
#include "framework/variables/PlaceholderDeclarations.h"
#include "framework/variables/ScriptIdentifier.h"

#include <algorithm>

namespace {

constexpr vlm::ErrorSource kRegexpIteratorErrors{u"Iterator", IKVBIterator::iid};
constexpr LONG kMethodMatch = 0;
constexpr LONG kMethodSearch = 1;
// A visit that would not move (a match of nothing at the position) moves this far, so the loop ends.
constexpr std::size_t kLeastAdvance = 1;

// Writes the start call and the opening of the for loop. The first name and the number go into the
// script as bare code, so a missing first name, or either one not being an identifier, gives
// KVBNoIteratorLoop instead. With first name "a" and number "n" the start call ends in ",a,n)" and
// the loop runs while Stopped is false, Retval is true and a.value is not null.
std::string LoopScript(const std::string& k, const std::vector<std::string>& names, const std::string& number,
                       LONG source, const std::string& sourceName, std::string& sourceVariable) {
    if (names.empty() || !KVBIsScriptIdentifier(names.front()) ||
        (!number.empty() && !KVBIsScriptIdentifier(number)))
        return KVBNoIteratorLoop;
    const std::string& first = names.front();
    return "var " + k + "_Retval = " + k + ".Start" +
           KVBIteratorSourcePart(source, sourceName, sourceVariable) + "," + first +
           (number.empty() ? "" : "," + number) + ");\nfor(" + k + "_Retval;!Stopped && Retval && " + first +
           ".value != null;" + k + ".Next())\n{";
}

} // namespace

HRESULT CKVBRegexpIterator::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Regular Expression Iterator", "RegexpIterator",
                                    KVBCategoryIterators, 1, 0);
}

HRESULT CKVBRegexpIterator::AddVariable(BSTR name, IDispatch* variable, LONG* result) {
    return vlm::InterfaceCall(kRegexpIteratorErrors,
                              [&] { return vlm::AddVariableTo(variables_, name, variable, result); });
}

HRESULT CKVBRegexpIterator::GetVariableCount(LONG* count) {
    return vlm::InterfaceCall(kRegexpIteratorErrors, [&] {
        KVBSplitLines(KVBAnsiText(name_.Get()).c_str(), variableNames_);
        // The number's name goes last, so the result names keep their places in the list.
        if (!number_.Empty())
            variableNames_.push_back(KVBAnsiText(number_.Get()));
        if (count)
            *count = static_cast<LONG>(variableNames_.size());
        return S_OK;
    });
}

HRESULT CKVBRegexpIterator::GenerateScript(IKVBScriptEngine* engine, LONG) {
    return vlm::InterfaceCall(kRegexpIteratorErrors, [&] { return WriteScript(engine); });
}

HRESULT CKVBRegexpIterator::WriteScript(IKVBScriptEngine* engine) {
    ForgetRun();
    variables_.RemoveAll();
    KVBSplitLines(KVBAnsiText(name_.Get()).c_str(), resultNames_);
    const std::string number = KVBAnsiText(number_.Get());
    // The entries start without an object; while a name has none, PutGroup traces its text but
    // writes nothing.
    for (const std::string& name : resultNames_)
        variables_.Insert(name.c_str(), nullptr);
    if (!number.empty())
        variables_.Insert(number.c_str(), nullptr);
    IKVBComponent* descriptor = Descriptor();
    // The names are stored by now, so a call without an engine or descriptor still leaves them
    // ready and only writes no script.
    if (!engine || !descriptor)
        return S_OK;
    const std::string scriptName = KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName);
    const vlm::Bstr script(vlm::AnsiToWide(scriptName));
    KVBDeclareTreeVariables(engine, script.Get(), variables_);
    std::string sourceVariable;
    const std::string code =
        LoopScript(scriptName, resultNames_, number, source_, KVBAnsiText(sourceName_.Get()), sourceVariable);
    // The name is still empty when LoopScript refused the loop; otherwise the variable is given to
    // the engine ahead of the code.
    if (!sourceVariable.empty()) {
        const vlm::Bstr variable(vlm::AnsiToWide(sourceVariable));
        engine->put_Variable2(script.Get(), variable.Get(), variable.Get(), nullptr);
    }
    engine->put_Code(KVBBstrText(code).Get());
    RegisterScriptItem(engine);
    return S_OK;
}

// Adds the mode bit for the method property to the descriptor's Flags: 0 adds KVBRegexpRegMatch, 1
// adds KVBRegexpRegSearch, any other number adds nothing. Bits are only added, so a mode bit
// already in Flags stays.
LONG CKVBRegexpIterator::FlagWord() {
    IKVBComponent* descriptor = Descriptor();
    if (!descriptor)
        return 0;
    LONG word = 0;
    descriptor->get_Flags(&word);
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    vlm::Variant method(int32_t{kMethodMatch});
    if (properties)
        get_CustomProperty(properties.Get(), methodProperty, method.Get());
    // A stored value that is no number counts as the default, as a flag word that is none does.
    const LONG mode = SUCCEEDED(method.ChangeType(VT_I4)) ? method->lVal : kMethodMatch;
    if (mode == kMethodMatch)
        word |= KVBRegexpRegMatch;
    else if (mode == kMethodSearch)
        word |= KVBRegexpRegSearch;
    return word;
}

bool CKVBRegexpIterator::Find(const char* begin, const char* end) {
    CKVBSearchPattern pattern(FlagWord(), false);
    const std::string expression = KVBDescriptorText(Descriptor(), &IKVBComponent::get_String);
    // Taken before NextItemNumber, so the script and the trace get the number of this item,
    // counted from 1.
    const std::string number = std::to_string(ItemNumber());
    if (Debugger()) {
        if (ItemNumber() == 1)
            TraceHead(expression, pattern, begin, end);
        Trace("Iteration", number);
    }
    // A null or empty range counts as a miss without compiling the expression.
    const bool found = begin && begin < end && Visit(expression, pattern, begin, end);
    if (found) {
        if (HasNumberVariable()) {
            PutNumber(number);
            Trace("Setup variable", KVBAnsiText(number_.Get()));
            Trace("Variable data", number);
        }
        NextItemNumber();
    }
    Trace("Status", found ? "Succeeded" : "Failed");
    return found;
}

// Matches the text from begin, writes the groups and moves the position on. Compiling and matching
// both run inside CatchRegexpErrors, so an expression that does not compile is traced, passed to
// ReportRegexpLimit and answered as a miss.
bool CKVBRegexpIterator::Visit(const std::string& expression, CKVBSearchPattern& pattern, const char* begin,
                               const char* end) {
    boost::cmatch results;
    bool hit = false;
    vlm::RegexpError error;
    if (!vlm::CatchRegexpErrors(
            [&] {
                pattern.Compile(expression.data(), static_cast<int>(expression.size()));
                // Every item searches the rest of one text: whether it is ASCII is found once.
                if (ItemNumber() == 1 || end != asciiEnd_) {
                    // The end identifies the text, as it stays put while begin moves on; the rest
                    // of an ASCII text is ASCII too, so the answer holds for later items.
                    asciiEnd_ = end;
                    asciiText_ =
                        vlm::IsAsciiText(std::string_view(begin, static_cast<std::size_t>(end - begin)));
                }
                hit = pattern.Match(begin, end, results, asciiText_);
            },
            error)) {
        Trace(error.title, error.message);
        error.expression = expression;
        ReportRegexpLimit(error);
        return false;
    }
    if (!hit)
        return false;
    // results[0] is the whole match, hence the - 1. With three groups and two names the third
    // group is dropped; with more names than groups the extra variables are not written.
    const std::size_t groups = std::min(results.size() - 1, resultNames_.size());
    const char* lastEnd = nullptr;
    for (std::size_t g = 1; g <= groups; ++g) {
        const boost::csub_match& group = results[static_cast<int>(g)];
        const bool tookPart = group.matched && group.first >= begin;
        // A group that took no part is written as empty, so its variable does not keep the text of
        // the item before.
        PutGroup(resultNames_[g - 1],
                 tookPart
                     ? std::string_view(group.first, static_cast<std::size_t>(group.second - group.first))
                     : std::string_view());
        // The next item starts after the last written group that took part, not after the whole
        // match. Searching "a=1;b=2;" for (\w+)=(\w+); with two names, group 2 ends at 3, so the
        // next search begins at the first ";".
        if (tookPart)
            lastEnd = group.second;
    }
    // Written groups that all took no part move past the match: one byte on would find it again from
    // every byte before it.
    if (!lastEnd && groups > 0)
        lastEnd = results[0].second;
    const std::size_t range = static_cast<std::size_t>(end - begin);
    // With no written group, or one ending at begin, the step is one UTF-8 character, so the next
    // item does not start inside a multi-byte one.
    const std::size_t advance = lastEnd && lastEnd > begin ? static_cast<std::size_t>(lastEnd - begin)
                                                           : vlm::Utf8CharLength(begin, end);
    // Find calls Visit only when begin < end, so range is at least 1 and the bounds of the clamp
    // are in order.
    Advance(std::clamp(advance, kLeastAdvance, range));
    return true;
}

void CKVBRegexpIterator::PutGroup(const std::string& name, std::string_view text) {
    Trace("Setup variable", name);
    Trace("Variable data", text);
    const ComPtr<IDispatch> variable = variables_.Lookup(name.c_str());
    if (!variable)
        return;
    // The empty text goes as a null string, which the script reads as "".
    vlm::Variant value;
    value.Get()->vt = VT_BSTR;
    if (!text.empty()) {
        value.Get()->bstrVal = KVBBstrText(text).Detach();
        // A null string stands for empty text here, so a failed allocation has to throw or the
        // script would read "" for a real match.
        if (!value.Get()->bstrVal)
            throw std::bad_alloc();
    }
    PutVariableValueEx(variable.Get(), value.Get());
}

// Find calls this for item 1 before Visit compiles, so the trace shows the expression and its
// flags even when compiling fails.
void CKVBRegexpIterator::TraceHead(const std::string& expression, const CKVBSearchPattern& pattern,
                                   const char* begin, const char* end) {
    IKVBComponent* descriptor = Descriptor();
    Trace("RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle));
    Trace("ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName));
    Trace("Expression", expression);
    Trace("Flags", vlm::SearchFlagNames(pattern.Flags(), pattern.MatchOptions(), pattern.SyntaxOptions()));
    TraceLines("Source", begin && begin < end ? std::string(begin, end) : std::string());
}
