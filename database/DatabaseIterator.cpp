/*
 * Turns the iterator's settings into the script fragment that drives the row loop, and keeps the
 * variables that loop works with. GenerateScript drops everything left from an earlier run,
 * rebuilds variables_ and outputNames_ from the settings, and then emits either a real loop or,
 * with the reason kept in refusal_, a loop that cannot run. AddVariable puts the script's variable
 * objects into the same variables_ tree under their names. Start2 and Next use these members, so
 * script generation has to come before a query is started.
 */
#include "database/DatabaseIterator.h"

#include "database/ConnectionPassword.h"
#include "database/EffectiveConnection.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/text/VariableLines.h"
#include "framework/variables/PlaceholderDeclarations.h"
#include "framework/variables/ScriptIdentifier.h"

namespace database_iterator {
namespace {
// A line of "SQLVariables" names one variable; the rest of a longer line is skipped.
constexpr std::size_t kMaxVariableLine = 1023;
} // namespace
} // namespace database_iterator

HRESULT CKVBDatabaseIterator::SetupDescriptor(IKVBComponent* descriptor) {
    const HRESULT hr = KVBSetDescriptorDefaults(descriptor, "Database Iterator", "DatabaseIterator",
                                                KVBCategoryIterators, 1, 0);
    if (FAILED(hr))
        return hr;
    return vlm::variables::SetString(descriptor, "DataSourceName", vlm::Bstr(u"").Get());
}

// Returns empty text without a descriptor, without a property array, or when the value read is not
// a BSTR, so callers cannot tell these cases from an empty setting.
std::string CKVBDatabaseIterator::SettingText(const char* name) {
    ComPtr<IKVBPropertyArray> properties;
    if (!Descriptor() || FAILED(Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf())) ||
        !properties)
        return std::string();
    vlm::Variant value(std::u16string_view(u""));
    get_CustomProperty(properties.Get(), name, value.Get());
    return value.Type() == VT_BSTR ? KVBAnsiText(value.Get()->bstrVal) : std::string();
}

void CKVBDatabaseIterator::ForgetQueryRun() {
    firstVariable_ = nullptr;
    iterationVariable_ = nullptr;
    message_ = nullptr;
    counter_ = 0;
    variables_.RemoveAll();
    outputNames_.clear();
    CloseQuery();
}

HRESULT CKVBDatabaseIterator::GenerateScript(IKVBScriptEngine* engine, LONG) {
    ForgetQueryRun();
    if (!engine || !Descriptor())
        return S_OK;
    const std::string object = KVBDescriptorText(Descriptor(), &IKVBComponent::get_ScriptName);
    const std::string number = KVBAnsiText(number_.Get());
    // The connection string's placeholders too, so that its variables are handed over as well.
    KVBCollectVariables(KVBDescriptorText(Descriptor(), &IKVBComponent::get_String).c_str(), variables_);
    KVBCollectVariables(SettingText("SQLString").c_str(), variables_);
    for (const std::string& line :
         KVBSplitVariableLines(SettingText("SQLVariables"), database_iterator::kMaxVariableLine)) {
        // The name goes in without an object; AddVariable inserts the object under the same name.
        // Blank lines stay in outputNames_ to keep positions: with the lines "id", "" and "name",
        // "name" receives the third named column.
        variables_.Insert(line.c_str(), nullptr);
        outputNames_.push_back(line);
    }
    if (!number.empty())
        variables_.Insert(number.c_str(), nullptr);
    KVBDeclareTreeVariables(engine, KVBBstrText(object).Get(), variables_);

    // Names reach the script as code only when they are identifiers; otherwise the loop cannot run, and
    // Start2 logs why.
    refusal_.clear();
    // The first variable is the loop's end condition, so its line may not be blank, whereas a
    // later blank line only passes over a column.
    if (outputNames_.empty() || outputNames_.front().empty())
        refusal_ = "The first line of the variables names no variable: it names the one that ends the loop";
    // Testing refusal_ on each round keeps the first bad line as the reported one.
    for (const std::string& line : outputNames_)
        if (refusal_.empty() && !line.empty() && !KVBIsScriptIdentifier(line))
            refusal_ =
                "The variables line \"" + line +
                "\" is no variable name a rule script can hold: each "
                "line names one variable (letters, digits and \"_\", no reserved word), which receives "
                "the next column";
    if (refusal_.empty() && !number.empty() && !KVBIsScriptIdentifier(number))
        refusal_ = "The row number variable \"" + number + "\" is no variable name a rule script can hold";
    std::string code;
    if (refusal_.empty()) {
        const std::string& first = outputNames_.front();
        // Starts as a LONG zero, so without a property array the script does not hand over the
        // message.
        vlm::Variant cache(LONG{0});
        if (ComPtr<IKVBPropertyArray> properties;
            SUCCEEDED(Descriptor()->get_CustomProperties(properties.ReleaseAndGetAddressOf())) && properties)
            get_CustomProperty(properties.Get(), "CacheEnable", cache.Get());
        // The assignment has to precede Start2, because opening the query looks up the cache store
        // with message_.
        if (cache.Type() == VT_I4 && cache.Get()->lVal != 0)
            code = object + ".Message = message;\r\n";
        code += "var " + object + "_Retval = " + object + ".Start2(message, " + first;
        if (!number.empty())
            code += "," + number;
        // For object "It", first variable "id" and number "n" the code is "var It_Retval =
        // It.Start2(message, id,n);" and then "for(;It_Retval && !Stopped && Retval && id.value !=
        // null;It.Next())" with an open brace. What Next returns is not looked at: only the
        // emptied first variable ends the loop from this side.
        code += ");\nfor(;" + object + "_Retval && !Stopped && Retval && " + first + ".value != null;" +
                object + ".Next())\n{";
    } else {
        // The null variable is how Start2 recognises a refused loop and knows to log refusal_.
        code = "var " + object + "_Retval = " + object + ".Start2(message, null);\n" + KVBNoIteratorLoop;
    }
    engine->put_Code(KVBBstrText(code).Get());
    RegisterScriptItem(engine);
    return S_OK;
}

HRESULT CKVBDatabaseIterator::Start(BSTR, IDispatch*, IDispatch*, LONG* result) {
    if (result)
        *result = 0;
    return E_NOTIMPL;
}

HRESULT CKVBDatabaseIterator::AddVariable(BSTR name, IDispatch* variable, LONG* result) {
    if (result)
        *result = 0;
    // A call without a name is no error: it answers S_OK with *result 0 and stores nothing.
    if (!name)
        return S_OK;
    variables_.Insert(KVBAnsiText(name).c_str(), variable);
    if (result)
        *result = 1;
    return S_OK;
}

HRESULT CKVBDatabaseIterator::GetVariableCount(LONG* count) {
    // Read afresh from the settings, not from outputNames_, which holds what the last script
    // generation saw. The lines "id", "" and "name" with the row number variable "n" give 4.
    variableNames_ = KVBSplitVariableLines(SettingText("SQLVariables"), database_iterator::kMaxVariableLine);
    if (!number_.Empty())
        variableNames_.push_back(KVBAnsiText(number_.Get()));
    if (count)
        *count = static_cast<LONG>(variableNames_.size());
    return S_OK;
}

HRESULT CKVBDatabaseIterator::put_DataSourceString(BSTR text) {
    return KVBPutSealedConnectionString(Descriptor(), text);
}
