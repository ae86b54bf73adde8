/*
 * Holds the group tree and the flat item list behind the variable menus. Paths become nested map
 * nodes, while items get consecutive command ids, so adding and looking up items must use the same
 * first id.
 */
#include "framework/ui/VariableGroup.h"

KVBVariableGroup* KVBAddGroupPath(KVBVariableGroupMap& root, std::string_view path) {
    KVBVariableGroupMap* level = &root;
    KVBVariableGroup* group = nullptr;
    for (;;) {
        const std::size_t bar = path.find('|');
        const std::string segment(path.substr(0, bar));
        // Only an empty last segment gives null; an empty one in the middle becomes a group with
        // an empty name. So "A||B" makes three levels.
        if (bar == std::string_view::npos && segment.empty())
            return nullptr;
        std::unique_ptr<KVBVariableGroup>& node = (*level)[segment];
        if (!node) {
            node = std::make_unique<KVBVariableGroup>();
            node->name = segment;
        }
        group = node.get();
        if (bar == std::string_view::npos)
            return group;
        level = &group->children;
        path.remove_prefix(bar + 1);
    }
}

std::string KVBJoinGroupPath(std::string_view path, std::string_view name) {
    std::string joined(path);
    if (!joined.empty())
        joined += '|';
    joined += name;
    return joined;
}

UINT KVBAddMenuItem(KVBMenuGroupItems& items, UINT first, UINT last, LONG kind, std::string name,
                    std::string path) {
    // With first 100 and last 101, a third item would get id 102, so it is not appended and 0 is
    // returned.
    const UINT id = first + static_cast<UINT>(items.size());
    if (id > last)
        return 0;
    items.push_back(
        std::make_unique<CKVBMenuGroupItem>(CKVBMenuGroupItem{kind, std::move(name), std::move(path)}));
    return id;
}

const CKVBMenuGroupItem* KVBMenuItemOf(const KVBMenuGroupItems& items, UINT first, UINT id) {
    if (id < first || id - first >= items.size())
        return nullptr;
    return items[id - first].get();
}
