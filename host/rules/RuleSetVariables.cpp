/*
 * Creates a global-variable array for a rule set only when get_Variables succeeds and yields null,
 * so a failed read is not mistaken for a missing array.
 */
#include "host/rules/RuleSetVariables.h"

#include "framework/interfaces/GlobalVariableInterface.h"
#include "framework/registration/RegistratorCreate.h"

namespace vlm::host {

void EnsureGlobalVariables(IKVBRegistrator* registrator, IKVBRuleArray* rules) {
    ComPtr<IKVBGlobalVariableArray> variables;
    if (SUCCEEDED(rules->get_Variables(variables.ReleaseAndGetAddressOf())) && !variables &&
        SUCCEEDED(Create(registrator, CLSID_KVBGlobalVariableArray, variables)))
        rules->put_Variables(variables.Get());
}

} // namespace vlm::host
