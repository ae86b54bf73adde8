/*
 * Gathers placeholder names from texts and expands texts from variable objects, a map or global
 * variables. Each public function hands a callback to a scanner sink, so the syntax stays in the
 * scanner and the sources differ only in their callbacks. An expansion is built as a std::string
 * first and then, where the caller passes a text buffer, copied into it. Inserted values are not
 * scanned again: a value holding "<%x%>" appears as written.
 */
#include "framework/variables/Placeholders.h"

#include "framework/text/BstrText.h"
#include "framework/variables/NumberPlaceholder.h"
#include "framework/variables/PlaceholderScanner.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/VariantHolder.h"
#include "platform/win32/CodePage.h"

#include <cstring>
#include <functional>

namespace {

// A string_view must not be built from a null pointer, so null becomes the empty text here for the
// collectors and expanders that take a C string.
std::string_view PlaceholderTextOf(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}

// Passes on the names alone. A name that occurs twice is recorded twice, so the callback has to
// cope with repeats.
class Collector final : public KVBPlaceholderSink {
public:
    explicit Collector(std::function<void(const std::string&)> record) : record_(std::move(record)) {}
    void Text(std::string_view) override {}
    void Placeholder(const std::string& name) override { record_(name); }

private:
    std::function<void(const std::string&)> record_;
};

// Copies the text, appending each placeholder's value through lookup.
class Expander final : public KVBPlaceholderSink {
public:
    explicit Expander(std::function<void(const std::string&, std::string&)> lookup)
        : lookup_(std::move(lookup)) {}
    void Text(std::string_view bytes) override { result.append(bytes); }
    void Placeholder(const std::string& name) override { lookup_(name, result); }

    std::string result;

private:
    // Receives the whole result so far as its second argument, so it must append and leave what is
    // there alone.
    std::function<void(const std::string&, std::string&)> lookup_;
};

// The callback runs only during this call, which is why callers may capture their arguments by
// reference.
std::string Expand(std::string_view text, std::function<void(const std::string&, std::string&)> lookup) {
    // Without "<%" the scanner copies every byte up to the first 0 as it is.
    const std::string_view scanned = text.substr(0, text.find('\0'));
    // A text such as "5 % < 6" returns here without a scanner or any lookup.
    if (scanned.find("<%") == std::string_view::npos)
        return std::string(scanned);
    Expander expander(std::move(lookup));
    KVBScanPlaceholders(text, expander);
    // A member is not moved implicitly on return; without std::move the whole text would be
    // copied.
    return std::move(expander.result);
}

// The expansion is complete before out is cleared, so the text being expanded may itself lie in
// out. The pointer returned belongs to out.
template <int N> const char* Store(const std::string& text, CKVBTextBuffer<N>& out) {
    out.Clear();
    out.AppendBytes(text.data(), static_cast<int>(text.size()));
    return out.CStr();
}

// Nothing is remembered between placeholders: a name used three times reads its variable three
// times.
std::string ExpandTree(std::string_view text, const KVBVariableTree& variables) {
    return Expand(text, [&](const std::string& name, std::string& out) {
        out += KVBVariableTreeText(variables, name);
    });
}

} // namespace

namespace {
// The text of the variable's "value": a BSTR's through textOf, a number's (NumberPlaceholder.h); empty
// for any other value, a failing read and a name without an object.
std::string TreeValueText(const KVBVariableTree& variables, const std::string& name,
                          std::string (*textOf)(BSTR)) {
    const tBalTree::Node* node = variables.FindNode(name.c_str());
    // Null both for an unknown name and for one that was collected but never given an object.
    IDispatch* variable = node ? KVBVariableTree::Interface(node->value) : nullptr;
    vlm::Variant value;
    if (!variable || FAILED(GetVariableValueEx(variable, value.ReleaseAndGetAddressOf())))
        return std::string();
    if (value.Type() == VT_BSTR)
        return textOf(value->bstrVal);
    std::string number;
    // The result can be ignored: for a value that is no number the string is left untouched, and
    // so stays empty.
    KVBNumberText(*value.Get(), number);
    return number;
}
} // namespace

std::string KVBVariableTreeText(const KVBVariableTree& variables, const std::string& name) {
    // This and the next function differ only in how a BSTR is converted; numbers and missing
    // values take the same path in both.
    return TreeValueText(variables, name, [](BSTR text) { return KVBAnsiText(text); });
}

std::string KVBVariableTreeValueText(const KVBVariableTree& variables, const std::string& name) {
    return TreeValueText(variables, name, [](BSTR text) { return KVBValueText(text); });
}

void KVBCollectVariables(const char* text, KVBVariableTree& names) {
    Collector collector([&](const std::string& name) { names.Insert(name.c_str(), nullptr); });
    KVBScanPlaceholders(PlaceholderTextOf(text), collector);
}

void KVBCollectVariablesW(BSTR text, KVBVariableTree& names) {
    const std::string ansi = KVBAnsiText(text);
    KVBCollectVariables(ansi.c_str(), names);
}

void KVBCollectVariablesToMap(const char* text, KVBVariableMap& names) {
    // The entry is created or, if present, emptied, so names must be collected before their values
    // are stored.
    Collector collector([&](const std::string& name) { names[name].clear(); });
    KVBScanPlaceholders(PlaceholderTextOf(text), collector);
}

const char* KVBExpandVariables(const char* text, const KVBVariableTree& variables,
                               CKVBTextBuffer<4096>& out) {
    return Store(ExpandTree(PlaceholderTextOf(text), variables), out);
}

const char* KVBExpandVariablesN(const char* text, int length, const KVBVariableTree& variables,
                                CKVBTextBuffer<4096>& out) {
    // The sign is tested before the cast, since -1 would become a huge size_t. With length 5 and
    // the bytes "ab", 0, "cd" the count is 2. A null text gives a count of 0, and a null view of
    // length 0 is valid.
    const std::size_t bytes = text && length > 0 ? strnlen(text, static_cast<std::size_t>(length)) : 0;
    return Store(ExpandTree(std::string_view(text, bytes), variables), out);
}

const char* KVBExpandVariablesW(BSTR text, const KVBVariableTree& variables, CKVBTextBuffer<4096>& out) {
    const std::string ansi = KVBAnsiText(text);
    return KVBExpandVariables(ansi.c_str(), variables, out);
}

std::string KVBExpandMapVariables(const char* text, const KVBVariableMap& values) {
    return Expand(PlaceholderTextOf(text), [&](const std::string& name, std::string& out) {
        // find leaves the map as it is, and an unknown name adds nothing to the output.
        if (const auto found = values.find(name); found != values.end())
            out += found->second;
    });
}

const char* KVBExpandMapVariablesInto(const char* text, const KVBVariableMap& values,
                                      CKVBTextBuffer<512>& out) {
    return Store(KVBExpandMapVariables(text, values), out);
}

const char* KVBExpandGlobalVariables(IKVBGlobalVariableArray* globals, const char* text, std::string& out) {
    // The lambda appends to the expander's own result, not to out; out is assigned only when the
    // expansion is done, so text may point into out.
    out = Expand(PlaceholderTextOf(text), [&](const std::string& name, std::string& result) {
        // Tested for each name and not up front, so the plain text is still copied when there are
        // no globals.
        if (!globals)
            return;
        ComPtr<IKVBGlobalVariable> variable;
        globals->get_ItemByName(KVBBstrText(name).Get(), variable.ReleaseAndGetAddressOf());
        // The returned pointer decides whether the name was found; the call's HRESULT is not
        // consulted.
        if (!variable)
            return;
        vlm::Bstr value;
        if (SUCCEEDED(variable->get_value(value.ReleaseAndGetAddressOf())))
            result += vlm::WideToAnsi(value.View());
    });
    return out.c_str();
}
