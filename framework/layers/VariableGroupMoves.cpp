#include "framework/layers/VariableGroupMoves.h"

#include "framework/layers/VariableSupport.h"
#include "framework/text/BstrText.h"

#include <optional>
#include <set>

namespace {
std::optional<std::string> StoredGroup(IKVBComponent* descriptor, const std::string& name) {
    vlm::Bstr group;
    vlm::variables::GetStored(descriptor, vlm::variables::GroupKey(name.c_str()).c_str(),
                              group.ReleaseAndGetAddressOf());
    if (!group.Get())
        return std::nullopt;
    return vlm::WideToAnsi(group.View());
}

std::optional<std::string> NewGroup(IKVBComponent* descriptor, const KVBVariableRow& row,
                                    const KVBRecordedGroup& recorded) {
    if (recorded) {
        if (const std::string* group = recorded(row.text))
            return *group;
        if (const std::string* group = recorded(row.name))
            return *group;
    }
    if (!row.original.empty() && row.original != row.name)
        return StoredGroup(descriptor, row.original);
    return std::nullopt;
}
} // namespace

void KVBMoveVariableGroups(IKVBComponent* descriptor, const std::vector<std::string>& oldNames,
                           const std::vector<KVBVariableRow>& rows, const KVBRecordedGroup& recorded) {
    if (!descriptor)
        return;
    // Read every group before writing any: a row may take the group of a name another row gives up.
    std::vector<std::optional<std::string>> groups;
    for (const KVBVariableRow& row : rows)
        groups.push_back(row.name.empty() ? std::nullopt : NewGroup(descriptor, row, recorded));
    std::set<std::string> dropped(oldNames.begin(), oldNames.end());
    for (const KVBVariableRow& row : rows)
        dropped.erase(row.name);
    dropped.erase(std::string());
    for (const std::string& name : dropped)
        vlm::variables::Remove(descriptor, vlm::variables::GroupKey(name.c_str()).c_str());
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (groups[i])
            vlm::variables::SetString(descriptor, vlm::variables::GroupKey(rows[i].name.c_str()).c_str(),
                                      KVBBstrText(*groups[i]).Get());
}

void KVBUpdateVariableGroups(IKVBComponent* descriptor, const std::vector<std::string>& oldNames,
                             const std::vector<std::string>& newNames, const KVBRecordedGroup& recorded) {
    if (!descriptor)
        return;
    for (const std::string& name : newNames)
        if (const std::string* group = recorded(name))
            vlm::variables::SetString(descriptor, vlm::variables::GroupKey(name.c_str()).c_str(),
                                      KVBBstrText(*group).Get());
    const std::set<std::string> listed(newNames.begin(), newNames.end());
    for (const std::string& name : oldNames)
        if (!listed.count(name))
            vlm::variables::Remove(descriptor, vlm::variables::GroupKey(name.c_str()).c_str());
}
