// The group trees and menu items of the variable menus.
//
// A group path is group names joined by "|", outer group first; the empty path is the top level.
// Groups and the names in a group are ordered byte by byte.
#pragma once

#include "platform/com/Types.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct KVBVariableGroup;
using KVBVariableGroupMap = std::map<std::string, std::unique_ptr<KVBVariableGroup>>;

// One node of a group tree.
struct KVBVariableGroup {
    std::string name;
    KVBVariableGroupMap children;
    std::set<std::string> variables;
};

// Walks path from root, creating each missing group; answers the last group, or null when the
// last segment is empty (the empty path, or one ending in "|").
KVBVariableGroup* KVBAddGroupPath(KVBVariableGroupMap& root, std::string_view path);
// path, then "|" (when path is not empty) and name.
std::string KVBJoinGroupPath(std::string_view path, std::string_view name);

// The kinds of menu item.
inline constexpr LONG KVB_MENU_PLACE_HERE = 1;
inline constexpr LONG KVB_MENU_ADD_NEW_GROUP = 3;
inline constexpr LONG KVB_MENU_PLACE_HERE_TOO = 4;
inline constexpr LONG KVB_MENU_INSERT_VARIABLE = 5;

// One command of a built popup menu; its command id is the menu's first id plus its index.
struct CKVBMenuGroupItem {
    LONG kind = 0;
    std::string name;
    std::string path;
};
using KVBMenuGroupItems = std::vector<std::unique_ptr<CKVBMenuGroupItem>>;

// Appends an item to items when its command id (first + its index) stays within last; answers the
// id, or 0 when the menu is full.
UINT KVBAddMenuItem(KVBMenuGroupItems& items, UINT first, UINT last, LONG kind, std::string name,
                    std::string path);
// The item of command id, or null for an id outside the items.
const CKVBMenuGroupItem* KVBMenuItemOf(const KVBMenuGroupItems& items, UINT first, UINT id);
