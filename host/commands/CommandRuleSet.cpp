/*
 * Hands a rule set load on to LoadRuleSetFile and prints the warnings it gathered, whether or not
 * the load succeeded, before returning its error line.
 */
#include "host/commands/CommandRuleSet.h"

#include "host/rules/RuleSetFile.h"

#include <ostream>
#include <vector>

namespace vlm::host {

std::string LoadCommandRuleSet(std::string_view command, const std::string& path,
                               ComPtr<IKVBRuleArray>& rules, std::ostream& err) {
    std::vector<std::string> warnings;
    std::string error = LoadRuleSetFile(path, rules, &warnings);
    for (const std::string& warning : warnings)
        err << "velmora " << command << ": warning: " << warning << "\n";
    return error;
}

} // namespace vlm::host
