/*
 * Builds the popup menu from which a variable's group is chosen and records the choice as pending.
 * Showing the menu resets the state of the previous one, reads the rule's variables into a group
 * tree, merges the pending choices into it and turns the tree into popups whose command ids index
 * the item list. A command then stores its path under the name the menu was opened for. The
 * pending map is what carries over from one showing to the next.
 */
#include "framework/ui/VariablePageImpl.h"

#include "framework/ui/CommandRouting.h"
#include "framework/ui/GridPage.h"
#include "framework/ui/NewGroupDialog.h"
#include "framework/ui/PropertySheet.h"
#include "framework/ui/RuleVariables.h"
#include "framework/ui/VariableDialog.h"
#include "framework/ui/VariablePage.h"

namespace {
constexpr const char* kPageDefaultGroup = "Variables";

// True for the current group and the groups around it: with current "A|B", both "A" and "A|B"
// match. Testing for the bar keeps "A" from matching a current group "AB".
bool OnPath(const std::string& current, const std::string& path) {
    return current == path || (current.size() > path.size() && current.compare(0, path.size(), path) == 0 &&
                               current[path.size()] == '|');
}
} // namespace

// The two tests are independent: a known name can still set target's current group, and only its
// tree entry is skipped. The target may be this object itself.
void CKVBVariablePageImpl::MergePendingGroups(CKVBVariablePageImpl& target) const {
    for (const auto& [name, path] : pending_) {
        if (name == target.currentName_)
            target.currentGroup_ = path;
        if (!target.knownNames_.count(name))
            KVBAddGroupPath(target.groupTree_, path);
    }
}

void CKVBVariablePageImpl::ShowVariableGroupMenu(const std::string& name, QWidget* button,
                                                 vlm::ui::Window& window, CKVBGridPage* gridPage) {
    // The popup opens at the button's top right corner in global coordinates, or at the origin
    // without a button.
    const QPoint corner = button ? button->mapToGlobal(button->rect().topRight()) : QPoint();
    currentGroup_.clear();
    currentName_ = name;
    knownNames_.clear();
    ClearVariableMenu();

    auto* page = dynamic_cast<CKVBVariablePage*>(&window);
    auto* dialog = dynamic_cast<CKVBVariableDialog*>(&window);
    // If this stays null, the tree is filled from the pending choices and the default group alone.
    IUnknown* context = nullptr;
    if (const CKVBPropertySheet* sheet = page ? KVBSheetOf(*page) : nullptr)
        context = sheet->GetContext();
    else if (dialog)
        context = dialog->GetContext();

    bool ungroupedSeen = false;
    bool found = false;
    Collect(context, ungroupedSeen, found);
    if (gridPage)
        gridPage->HookCoolMenu();
    // Pending choices are merged after Collect so that they override the group read from the rule.
    // This object's own come last and win over those of the page or dialog. When both are the same
    // object, the second merge changes nothing.
    if (page)
        page->MergePendingGroups(*this);
    if (dialog)
        dialog->MergePendingGroups(*this);
    MergePendingGroups(*this);
    // The default group is offered when some variable has no group or the current one was not
    // found in any. A pending choice "A" for a new variable stays the current group; "Variables"
    // is then merely added to the tree.
    if (ungroupedSeen || !found) {
        if (currentGroup_.empty())
            currentGroup_ = kPageDefaultGroup;
        KVBAddGroupPath(groupTree_, kPageDefaultGroup);
    }

    // The popup is local, but the items behind its ids stay in menuItems_ until the next clear,
    // for the command that follows.
    vlm::ui::PopupMenu menu;
    BuildLevel(menu, groupTree_, std::string());
    vlm::ui::Window& owner = gridPage ? static_cast<vlm::ui::Window&>(*gridPage) : window;
    CKVBCoolMenu* coolMenu = gridPage ? &gridPage->GetCoolMenu()
                             : page   ? &page->GetCoolMenu()
                             : dialog ? &dialog->GetCoolMenu()
                                      : nullptr;
    if (coolMenu)
        coolMenu->TrackPopup(menu, vlm::ui::TPM_RIGHTBUTTON, corner, &owner, owner.GetWidget());
    else
        vlm::ui::TrackPopupMenu(menu, vlm::ui::TPM_RIGHTBUTTON, corner, &owner, owner.GetWidget());
}

// Globals must come first, because the names they enter in knownNames_ decide which component
// variables are skipped. A component variable without a group is still considered, so that it can
// raise ungroupedSeen.
void CKVBVariablePageImpl::Collect(IUnknown* context, bool& ungroupedSeen, bool& found) {
    if (!context)
        return;
    for (const KVBListedVariable& variable : KVBReadGlobalVariables(context)) {
        Consider(variable.name, variable.group, ungroupedSeen, found);
        if (variable.group)
            knownNames_.insert(variable.name);
    }
    for (const ComPtr<IKVBVariableSupport>& component : KVBReadVariableComponents(context))
        for (const KVBListedVariable& variable : KVBReadComponentVariables(component.Get()))
            if (!variable.group || !knownNames_.count(variable.name))
                Consider(variable.name, variable.group, ungroupedSeen, found);
}

// A variable without a group only raises the flag, even if it is the current one, and found is
// left as it was. If the current name turns up in several groups, the last one considered wins. An
// empty group counts as found but adds no node.
void CKVBVariablePageImpl::Consider(const std::string& name, const std::optional<std::string>& group,
                                    bool& ungroupedSeen, bool& found) {
    if (!group) {
        ungroupedSeen = true;
        return;
    }
    if (name == currentName_) {
        currentGroup_ = *group;
        found = true;
    }
    KVBAddGroupPath(groupTree_, *group);
}

// The item's name starts out empty; OnGroupCommand fills it in when a new group is entered. Once
// the id range is used up, the entry is left out.
void CKVBVariablePageImpl::AddItem(vlm::ui::PopupMenu& menu, LONG kind, const char* text,
                                   const std::string& path) {
    if (const UINT id = KVBAddMenuItem(menuItems_, KVB_GROUP_COMMAND_FIRST, KVB_GROUP_COMMAND_LAST, kind,
                                       std::string(), path))
        menu.AppendMenu(vlm::ui::MF_STRING, id, text);
}

void CKVBVariablePageImpl::BuildLevel(vlm::ui::PopupMenu& menu, const KVBVariableGroupMap& level,
                                      const std::string& path) {
    AddItem(menu, KVB_MENU_PLACE_HERE, "<Place Here>", path);
    for (const auto& [name, group] : level) {
        const std::string groupPath = KVBJoinGroupPath(path, name);
        auto popup = std::make_unique<vlm::ui::PopupMenu>();
        if (!group->children.empty()) {
            BuildLevel(*popup, group->children, groupPath);
        } else {
            // A group without children gets the same three entries that a recursive call on an
            // empty level would append.
            AddItem(*popup, KVB_MENU_PLACE_HERE, "<Place Here>", groupPath);
            popup->AppendMenu(vlm::ui::MF_SEPARATOR);
            AddItem(*popup, KVB_MENU_ADD_NEW_GROUP, "<Add New Group>", groupPath);
        }
        menu.AppendPopup(OnPath(currentGroup_, groupPath) ? vlm::ui::MF_CHECKED : vlm::ui::MF_STRING,
                         std::move(popup), name);
    }
    menu.AppendMenu(vlm::ui::MF_SEPARATOR);
    AddItem(menu, KVB_MENU_ADD_NEW_GROUP, "<Add New Group>", path);
}

const std::string* CKVBVariablePageImpl::FindVariableGroup(const std::string& name) const {
    const auto found = pending_.find(name);
    return found == pending_.end() ? nullptr : &found->second;
}

void CKVBVariablePageImpl::ClearVariableMenu() {
    groupTree_.clear();
    menuItems_.clear();
}

void CKVBVariablePageImpl::OnGroupCommand(UINT id) {
    if (id < KVB_GROUP_COMMAND_FIRST || id - KVB_GROUP_COMMAND_FIRST >= menuItems_.size())
        return;
    CKVBMenuGroupItem& item = *menuItems_[id - KVB_GROUP_COMMAND_FIRST];
    switch (item.kind) {
    case KVB_MENU_PLACE_HERE:
    case KVB_MENU_PLACE_HERE_TOO:
        Assign(item);
        break;
    case KVB_MENU_ADD_NEW_GROUP: {
        CKVBNewGroupDialog dialog;
        if (dialog.DoModal() == IDOK) {
            // Assign tells a new group from a plain placement by this name, so it is set before
            // the call.
            item.name = dialog.groupName;
            Assign(item);
        }
        break;
    }
    default:
        break;
    }
}

// With path "A", an empty name stores "A" and the name "B" stores "A|B"; at the top level "B" is
// stored alone. A later choice for the same variable replaces the earlier one.
void CKVBVariablePageImpl::Assign(const CKVBMenuGroupItem& item) {
    pending_[currentName_] = item.name.empty() ? item.path : KVBJoinGroupPath(item.path, item.name);
}
