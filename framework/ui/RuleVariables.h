// What the variable menus read of the rule that holds a component (the sheet's context object): the
// rule set's global variables and the output variables of the rule's registered components.
//
// The global variables are read late-bound, through the dispatch interfaces and by the names the
// rule engine gives them: the context's "RuleArray", that object's "Variables", its "Size" and
// "Item"(index), each item's "Name" and "Group". The components come from IKVBRule's
// RegisteredComponents (flags 0), each asked for IKVBVariableSupport. A step that fails, or a
// member that is missing, yields nothing further along that path: the menus then list less.
#pragma once

#include "framework/interfaces/RuleInterface.h"
#include "framework/layers/VariableSupport.h"

#include <optional>
#include <string>
#include <vector>

// A variable as the menus list it. A group that is missing (a null text) is not the empty group:
// the empty group is the top level, a missing one the default group.
struct KVBListedVariable {
    std::string name;
    std::optional<std::string> group;
};

std::vector<KVBListedVariable> KVBReadGlobalVariables(IUnknown* context);
// The registered components of the rule that answer IKVBVariableSupport, in order.
std::vector<ComPtr<IKVBVariableSupport>> KVBReadVariableComponents(IUnknown* context);
// A component's variables: GetVariableCount, then each GetVariableName and GetVariableGroup.
std::vector<KVBListedVariable> KVBReadComponentVariables(IKVBVariableSupport* component);
