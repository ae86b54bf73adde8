/*
 * Collects the rule's variables into a group tree, turns the tree into popup menus and inserts a
 * reference when an entry is picked. Each build discards the previous tree and item list, files
 * the grouped names first and the ungrouped ones last, and then appends one item per variable
 * entry. A command id is an index into that item list, so a command must be handled before the
 * list is cleared or rebuilt.
 */
#include "framework/ui/VariableEditImpl.h"

#include "framework/ui/CommandRouting.h"
#include "framework/ui/PropertySheet.h"
#include "framework/ui/RuleVariables.h"

namespace {
constexpr const char* kDefaultGroup = "Variables";
}

void CKVBVariableEditImpl::OnVariableCommand(UINT id) {
    const CKVBMenuGroupItem* item = KVBMenuItemOf(menuItems_, KVB_VARIABLE_COMMAND_FIRST, id);
    if (!item || item->kind != KVB_MENU_INSERT_VARIABLE)
        return;
    // Prefix and suffix parts must mirror each other, quotes outermost. Quoted, with the value
    // suffix and without the placeholder form, a variable Total gives 'Total.value'.
    std::string text;
    if (quoted_)
        text += '\'';
    if (placeholderForm_)
        text += "<%";
    text += item->name;
    if (valueSuffix_)
        text += ".value";
    if (placeholderForm_)
        text += "%>";
    if (quoted_)
        text += '\'';
    InsertText(text);
}

void CKVBVariableEditImpl::ClearVariableMenu() {
    root_.clear();
    topLevelNames_.clear();
    listedNames_.clear();
    menuItems_.clear();
}

// No node comes back when the path is empty or ends in "|", and the name then goes to the top
// level. For "A|" the group A has been created by then all the same.
void CKVBVariableEditImpl::AddName(const std::string& name, std::string_view group) {
    if (KVBVariableGroup* node = KVBAddGroupPath(root_, group))
        node->variables.insert(name);
    else
        topLevelNames_.insert(name);
    listedNames_.insert(name);
}

void CKVBVariableEditImpl::BuildVariableMenu(vlm::ui::PopupMenu& menu, IUnknown* context) {
    ClearVariableMenu();
    if (!context)
        return;
    // Holds the global names with and without a group, so an ungrouped global also hides a
    // component variable of the same name.
    std::set<std::string> globalNames;
    // Names without a group wait here until the grouped ones are filed. If one component lists X
    // without a group and a later one lists it in "A", X appears under "A" and not under
    // "Variables" as well.
    std::vector<std::string> ungrouped;
    for (const KVBListedVariable& variable : KVBReadGlobalVariables(context)) {
        if (variable.name.empty())
            continue;
        globalNames.insert(variable.name);
        if (variable.group)
            AddName(variable.name, *variable.group);
        else
            ungrouped.push_back(variable.name);
    }
    if (!globalsOnly) {
        for (const ComPtr<IKVBVariableSupport>& component : KVBReadVariableComponents(context)) {
            for (const KVBListedVariable& variable : KVBReadComponentVariables(component.Get())) {
                if (variable.name.empty() || globalNames.count(variable.name))
                    continue;
                if (variable.group)
                    AddName(variable.name, *variable.group);
                else
                    ungrouped.push_back(variable.name);
            }
        }
    }
    // AddName records each name it files, so a name that is in the list twice is added once.
    for (const std::string& name : ungrouped)
        if (!listedNames_.count(name))
            AddName(name, kDefaultGroup);

    // The caller's menu may already hold entries, so the separator depends on whether the menu
    // grew, not on whether it is empty.
    const std::size_t before = menu.Items().size();
    // An id of 0 means that the command range is used up; the name is then left out of the menu.
    for (const std::string& name : topLevelNames_)
        if (const UINT id = KVBAddMenuItem(menuItems_, KVB_VARIABLE_COMMAND_FIRST, KVB_VARIABLE_COMMAND_LAST,
                                           KVB_MENU_INSERT_VARIABLE, name, std::string()))
            menu.AppendMenu(vlm::ui::MF_STRING, id, name);
    AddGroupPopups(menu, root_, std::string());
    if (menu.Items().size() != before)
        menu.AppendMenu(vlm::ui::MF_SEPARATOR);
}

// Recurses depth first: a group's own variables come before the popups of its children. For "A|B"
// the call for the children of A receives the path "A", and the items in B carry "A|B". The parent
// menu takes ownership of each popup once it is filled.
void CKVBVariableEditImpl::AddGroupPopups(vlm::ui::PopupMenu& menu, const KVBVariableGroupMap& level,
                                          const std::string& path) {
    for (const auto& [name, group] : level) {
        const std::string groupPath = KVBJoinGroupPath(path, name);
        auto popup = std::make_unique<vlm::ui::PopupMenu>();
        for (const std::string& variable : group->variables)
            if (const UINT id =
                    KVBAddMenuItem(menuItems_, KVB_VARIABLE_COMMAND_FIRST, KVB_VARIABLE_COMMAND_LAST,
                                   KVB_MENU_INSERT_VARIABLE, variable, groupPath))
                popup->AppendMenu(vlm::ui::MF_STRING, id, variable);
        if (!group->children.empty())
            popup->AppendMenu(vlm::ui::MF_SEPARATOR);
        AddGroupPopups(*popup, group->children, groupPath);
        menu.AppendPopup(vlm::ui::MF_STRING, std::move(popup), name);
    }
}

void CKVBVariableEditImpl::BuildContextMenu(vlm::ui::PopupMenu& menu, IUnknown* context, bool pasteSpecial) {
    using namespace vlm::ui;
    if (listVariables_)
        BuildVariableMenu(menu, context);
    menu.AppendMenu(MF_STRING, ID_EDIT_UNDO, "&Undo");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, ID_EDIT_CUT, "Cu&t\tCtrl-X");
    menu.AppendMenu(MF_STRING, ID_EDIT_COPY, "&Copy\tCtrl-C");
    menu.AppendMenu(MF_STRING, ID_EDIT_PASTE, "&Paste\tCtrl-V");
    if (pasteSpecial)
        menu.AppendMenu(MF_STRING, ID_EDIT_PASTE_SPECIAL, "Paste &Special");
    menu.AppendMenu(MF_STRING, ID_EDIT_CLEAR, "&Delete\tDel");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, ID_EDIT_SELECT_ALL, "Select &All");
}

// The search ends at the nearest property page, even if that page has no sheet; pages further up
// are not tried.
IUnknown* CKVBVariableEditImpl::ContextOf(const vlm::ui::Window& control) {
    for (vlm::ui::Window* parent = control.GetParentWindow(); parent; parent = parent->GetParentWindow())
        if (auto* page = dynamic_cast<CKVBPropertyPage*>(parent)) {
            const CKVBPropertySheet* sheet = KVBSheetOf(*page);
            return sheet ? sheet->GetContext() : nullptr;
        }
    return nullptr;
}
