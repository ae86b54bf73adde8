/*
 * Answers whether one message text satisfies the dictionary and hands the script 0 or 1. A run
 * begins with GenerateScript, which empties the collected texts, rebuilds the static set and drops
 * the kept file. The script then passes variable texts in through AddVariable, and Check or Check2
 * gives the message bytes to Test. Test reads the settings from the descriptor at each call, while
 * values_ and dictionary_ carry state from one call to the next. A variable's text therefore has
 * to arrive before the check that expands it.
 */
#include "filters/DictionaryCondition.h"

#include "filters/DictionaryConditionReport.h"
#include "filters/DictionaryConditionScript.h"
#include "framework/host/DebugOutput.h"
#include "framework/interfaces/DataObjectAccess.h"
#include "framework/layers/DescriptorText.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/text/BstrText.h"
#include "framework/variables/PlaceholderDeclarations.h"
#include "framework/variables/ScriptIdentifier.h"
#include "framework/variables/ValueExchange.h"
#include "platform/com/DispatchEx.h"
#include "platform/com/VariantHolder.h"

#include <string>

namespace {

// Writes one "caption: value" line. The debugger is used without a test for null, so callers check
// it first.
void TraceLine(IKVBDebugger* debugger, const std::string& caption, std::string_view value,
               LONG type = kKVBLogPlain) {
    std::string line = caption + ": ";
    line.append(value);
    debugger->WriteLog(KVBBstrText(line).Get(), type, nullptr);
}

} // namespace

HRESULT CKVBDictionaryCondition::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, caption, "DictionaryCondition",
                                    KVBCategoryConditions | KVBCategoryProcessors, 0, 1);
}

HRESULT CKVBDictionaryCondition::GenerateScript(IKVBScriptEngine* engine, LONG) {
    const std::string scriptName = KVBDescriptorText(Descriptor(), &IKVBComponent::get_ScriptName);
    const std::string typed = KVBDescriptorText(Descriptor(), &IKVBComponent::get_String);
    LONG flags = 0;
    if (Descriptor())
        Descriptor()->get_Flags(&flags);
    // These resets come before the engine is tested, so a call that ends with E_POINTER has still
    // emptied the variable texts, rebuilt the static set and dropped the kept file.
    values_.clear();
    dictionary_.BuildStaticSet(typed.c_str(), flags);
    dictionary_.ForgetFile();
    if (!engine)
        return E_POINTER;
    // Test does not expand placeholders when the static set is on, so there is nothing to declare
    // for it.
    if (!(flags & KVBDictionaryStaticWords)) {
        KVBCollectVariablesToMap(typed.c_str(), values_);
        KVBDeclareMapVariables(engine, scriptName.c_str(), values_);
    }
    const std::string sourceName = KVBAnsiText(sourceName_.Get());
    if (source_ == kKVBSourceCustomVariable && KVBIsScriptIdentifier(sourceName)) {
        const vlm::Bstr name(vlm::AnsiToWide(sourceName));
        engine->put_Variable2(KVBBstrText(scriptName).Get(), name.Get(), name.Get(), nullptr);
    }
    const std::string statement = KVBDictionaryConditionStatement(scriptName, source_, sourceName);
    engine->put_Code(KVBBstrText(statement).Get());
    return RegisterScriptItem(engine);
}

HRESULT CKVBDictionaryCondition::Check(VARIANT value, LONG* result) {
    if (result)
        *result = 0;
    if (value.vt != VT_BSTR)
        return S_OK;
    const bool hit = Test(KVBAnsiText(value.bstrVal));
    if (result)
        *result = hit ? 1 : 0;
    return S_OK;
}

HRESULT CKVBDictionaryCondition::Check2(IDispatch* value, LONG* result) {
    if (result)
        *result = 0;
    ComPtr<IKVBDataObject> object;
    if (!value || FAILED(QueryInterfaceTo(value, object)))
        return S_OK;
    // View is tested in place, without a copy, so access must stay open until Test has returned.
    CKVBDataObjectAccess access;
    if (FAILED(access.Open(object.Get())))
        return S_OK;
    const bool hit = Test(access.View());
    if (result)
        *result = hit ? 1 : 0;
    return S_OK;
}

// Every way out returns S_OK; only *result tells whether a text was stored. A variable without a
// "value" member, or whose value is not a string, gives 0 and leaves values_ as it was.
HRESULT CKVBDictionaryCondition::AddVariable(BSTR name, IDispatch* variable, LONG* result) {
    if (result)
        *result = 0;
    ComPtr<IDispatchEx> object;
    if (!variable || FAILED(QueryInterfaceTo(variable, object)))
        return S_OK;
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(object->GetDispID(vlm::Bstr(u"value").Get(), 0, &id)))
        return S_OK;
    vlm::Variant value;
    if (FAILED(GetDispatchValueEx(object.Get(), id, value.Get())) || value.Type() != VT_BSTR)
        return S_OK;
    values_[KVBAnsiText(name)] = KVBAnsiText(value.Get()->bstrVal);
    if (result)
        *result = 1;
    return S_OK;
}

bool CKVBDictionaryCondition::Test(std::string_view text) {
    IKVBComponent* descriptor = Descriptor();
    ComPtr<IKVBPropertyArray> properties;
    LONG flags = 0;
    if (descriptor) {
        descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
        descriptor->get_Flags(&flags);
    }
    IKVBDebugger* debugger = Debugger();
    const std::string typed = KVBDescriptorText(descriptor, &IKVBComponent::get_String);
    if (debugger) {
        TraceLine(debugger, "RenderTitle", KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle));
        TraceLine(debugger, "ScriptName", KVBDescriptorText(descriptor, &IKVBComponent::get_ScriptName));
        TraceLine(debugger, "Action", KVBDictionaryActionText(flags));
    }

    // The dictionary's lines may be a view of the expanded text, which lives as long as they do.
    std::string expanded;
    KVBDictionaryText dictionary;
    KVBDictionaryMatch match;
    bool ended = false;
    if (flags & KVBDictionaryStaticWords) {
        // The static lookup reads no dictionary, hence the empty view; typed is put into
        // dictionary.lines afterwards only for the trace below.
        match = dictionary_.Match(text, flags, {}, properties.Get(), debugger);
        dictionary.lines = typed;
    } else {
        expanded = KVBExpandMapVariables(typed.c_str(), values_);
        KVBDictionaryFileError error;
        if (dictionary_.Load(expanded, flags, dictionary, error)) {
            match = dictionary_.Match(text, flags, dictionary.lines, properties.Get(), debugger,
                                      KVBBadExpression::EndCheck);
            ended = match.ended;
            if (match.limit.limit)
                ReportRegexpLimit(match.limit);
        } else {
            const vlm::Bstr title(
                vlm::AnsiToWide(KVBDescriptorText(descriptor, &IKVBComponent::get_RenderTitle)));
            const vlm::Bstr report(vlm::AnsiToWide(KVBDictionaryFileErrorReport(error.path, error.code)));
            if (debugger)
                KVBLogMessage(debugger, title.Get(), report.Get(), kKVBLogError);
            // This second report, with no debugger, is made whether or not one is attached, so a
            // missing file shows up in normal runs too.
            KVBLogMessage(nullptr, title.Get(), report.Get(), kKVBLogError);
            ended = true;
        }
    }
    if (debugger && !ended)
        TraceLine(debugger, "Flags", match.flagsTrace);
    // The comparison negates: with "NOT met" set, no match gives false != true, which is 1, and a
    // match gives true != true, which is 0. An ended test is excluded first, because its matched
    // is false and the negation would otherwise turn a failure into a success.
    const bool result = !ended && match.matched != ((flags & KVBDictionaryCriterionNotMet) != 0);

    if (debugger) {
        TraceLine(debugger, "String", text);
        // The view need not end in a null byte, so the trace takes a terminated copy.
        const std::string lines(dictionary.lines);
        KVBWriteDebugLogLines(debugger, "Dictionary", lines.c_str(), nullptr);
        if (result)
            TraceLine(debugger, "Status", "Succeeded");
        else
            TraceLine(debugger, "Status", "Failed", kKVBLogError);
    }
    return result;
}
