/*
 * Collects the variables that a rule's context offers, from two sources. Global variables are read
 * late bound, by property name through IDispatch, along the path RuleArray, Variables, Item.
 * Component variables are read through typed interfaces: first the registered components that
 * support variables, then the names and groups of each. A failure along the way is not reported;
 * it shortens or empties the list.
 */
#include "framework/ui/RuleVariables.h"

#include "framework/holders/UnknownArray.h"
#include "framework/text/BstrText.h"
#include "platform/com/VariantHolder.h"

namespace {
// object.name or object.name(index), read as a property.
vlm::Variant Property(IDispatch* object, const char16_t* name, std::optional<LONG> index = std::nullopt) {
    // An empty variant stands for every failure, including a null object, so that lookups can be
    // chained without a check after each step.
    vlm::Variant result;
    if (!object)
        return result;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
        return result;
    // Built even without an index, but then the parameters carry a null pointer and a count of 0,
    // so it is not passed.
    vlm::Variant argument(index.value_or(0));
    DISPPARAMS params{index ? argument.Get() : nullptr, nullptr, index ? 1u : 0u, 0};
    // Both flags are given because a property with an argument may be implemented as a method.
    if (FAILED(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                              &params, result.ReleaseAndGetAddressOf(), nullptr, nullptr)))
        result.Clear();
    return result;
}

ComPtr<IDispatch> ObjectOf(const vlm::Variant& value) {
    // A dispatch pointer is taken directly and an unknown one is asked for IDispatch; any other
    // type gives null.
    ComPtr<IDispatch> object;
    if (value.Type() == VT_DISPATCH)
        object = value->pdispVal;
    else if (value.Type() == VT_UNKNOWN && value->punkVal)
        QueryInterfaceTo(value->punkVal, object);
    return object;
}

std::optional<std::string> TextOf(const VARIANT& value) {
    // No value is kept apart from a zero-length string, which is still returned as text.
    if (value.vt != VT_BSTR || !value.bstrVal)
        return std::nullopt;
    return KVBAnsiText(value.bstrVal);
}

std::optional<std::string> TextOf(BSTR text) {
    if (!text)
        return std::nullopt;
    return KVBAnsiText(text);
}
} // namespace

std::vector<KVBListedVariable> KVBReadGlobalVariables(IUnknown* context) {
    std::vector<KVBListedVariable> variables;
    ComPtr<IDispatch> rule;
    if (!context || FAILED(QueryInterfaceTo(context, rule)))
        return variables;
    const ComPtr<IDispatch> ruleArray = ObjectOf(Property(rule.Get(), u"RuleArray"));
    const ComPtr<IDispatch> globals = ObjectOf(Property(ruleArray.Get(), u"Variables"));
    vlm::Variant size = Property(globals.Get(), u"Size");
    // Accepts a size delivered in another numeric type. If an earlier lookup failed, the list
    // comes back empty.
    if (FAILED(size.ChangeType(VT_I4)))
        return variables;
    for (LONG i = 0; i < size->lVal; ++i) {
        const ComPtr<IDispatch> variable = ObjectOf(Property(globals.Get(), u"Item", i));
        // An unreadable item is skipped, so positions in the result may differ from the
        // collection's: of 3 items with the second unreadable, the third lands at index 1.
        if (!variable)
            continue;
        const vlm::Variant name = Property(variable.Get(), u"Name");
        const vlm::Variant group = Property(variable.Get(), u"Group");
        // A variable without a readable name is still listed, with an empty name; a missing group
        // stays nullopt.
        variables.push_back({TextOf(*name).value_or(std::string()), TextOf(*group)});
    }
    return variables;
}

std::vector<ComPtr<IKVBVariableSupport>> KVBReadVariableComponents(IUnknown* context) {
    std::vector<ComPtr<IKVBVariableSupport>> components;
    ComPtr<IKVBRule> rule;
    ComPtr<IKVBUnknownArray> registered;
    if (!context || FAILED(QueryInterfaceTo(context, rule)) ||
        FAILED(rule->get_RegisteredComponents(0, registered.ReleaseAndGetAddressOf())) || !registered)
        return components;
    // Starts at 0, so a get_Size that fails without writing leaves the loop with nothing to do.
    LONG size = 0;
    registered->get_Size(&size);
    for (LONG i = 0; i < size; ++i) {
        ComPtr<IUnknown> item;
        ComPtr<IKVBVariableSupport> support;
        // Components without IKVBVariableSupport are passed over; the result holds its own
        // references to the others.
        if (SUCCEEDED(registered->get_Item(i, item.ReleaseAndGetAddressOf())) && item &&
            SUCCEEDED(QueryInterfaceTo(item.Get(), support)))
            components.push_back(support);
    }
    return components;
}

std::vector<KVBListedVariable> KVBReadComponentVariables(IKVBVariableSupport* component) {
    std::vector<KVBListedVariable> variables;
    LONG count = 0;
    if (!component || FAILED(component->GetVariableCount(&count)))
        return variables;
    for (LONG i = 0; i < count; ++i) {
        // Declared inside the loop so that a failed call cannot repeat the previous variable's
        // name or group.
        vlm::Bstr name, group;
        component->GetVariableName(i, name.ReleaseAndGetAddressOf());
        component->GetVariableGroup(i, group.ReleaseAndGetAddressOf());
        variables.push_back({TextOf(name.Get()).value_or(std::string()), TextOf(group.Get())});
    }
    return variables;
}
