/*
 * Copies what the host needs from a rule set into a RuleSetContents. ReadRulesAndVariables starts
 * from ReadRuleList and adds the variables, so a null or foreign object gives empty contents from
 * both, not an error.
 */
#include "host/rules/RuleSetReader.h"

#include "framework/holders/PVArray.h"
#include "framework/interfaces/GlobalVariableInterface.h"
#include "framework/interfaces/RuleArrayInterface.h"

namespace vlm {
namespace {

using RuleList = IKVBArrayOf<IKVBRule>;

ComPtr<RuleList> ListOf(IUnknown* ruleSet) {
    ComPtr<RuleList> list;
    void* raw = nullptr;
    // Attach takes over the reference that QueryInterface added; assigning the pointer would count
    // it twice.
    if (ruleSet && SUCCEEDED(ruleSet->QueryInterface(IID_KVBRuleArray, &raw)) && raw)
        list.Attach(static_cast<RuleList*>(raw));
    return list;
}

} // namespace

RuleSetContents ReadRuleList(IUnknown* ruleSet) {
    RuleSetContents contents;
    ComPtr<RuleList> list = ListOf(ruleSet);
    if (!list)
        return contents;
    LONG size = 0;
    list->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IKVBRule> rule;
        // The result is not tested: an item that cannot be read still adds a null entry, which
        // keeps indexes equal to positions in the rule set.
        list->get_Item(i, rule.ReleaseAndGetAddressOf());
        contents.rules.push_back(rule);
    }
    return contents;
}

RuleSetContents ReadRulesAndVariables(IUnknown* ruleSet) {
    RuleSetContents contents = ReadRuleList(ruleSet);
    ComPtr<IKVBRuleArray> rules;
    ComPtr<IKVBGlobalVariableArray> variables;
    if (ruleSet && SUCCEEDED(QueryInterfaceTo(ruleSet, rules)) &&
        SUCCEEDED(rules->get_Variables(variables.ReleaseAndGetAddressOf())) && variables)
        QueryInterfaceTo(variables.Get(), contents.variables);
    return contents;
}

} // namespace vlm
