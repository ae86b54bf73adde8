// CKVBVariablePageImpl: the mix-in of the pages and dialogs that let the user file the component's
// own variable into a group through the "Setup Variable Group" button's popup menu.
//
// The menu shows the group tree of the rule's variables (global and the components', read from the
// sheet's or the variable dialog's context) and the groups already chosen on this page, with
// "<Place Here>" and "<Add New Group>" at every level; the popups on the way to the variable's
// current group are checked. A choice is kept as the variable's pending group until the page is
// destroyed; the component reads it after OK (FindVariableGroup).
#pragma once

#include "framework/ui/VariableGroup.h"
#include "platform/com/Unknown.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

#include <map>
#include <optional>
#include <set>
#include <string>

class CKVBGridPage;

class CKVBVariablePageImpl {
public:
    virtual ~CKVBVariablePageImpl() = default;

    // Merges this mix-in's pending assignments into the menu target is building: an entry for
    // target's current variable makes its path the current group; each path joins target's group
    // tree unless its name is one of target's known names. Pages that embed grid pages add theirs.
    virtual void MergePendingGroups(CKVBVariablePageImpl& target) const;

    // Builds and shows the group menu for the variable name below button; window is the page or the
    // variable dialog whose context the menu reads. The menu's owner, which receives its commands
    // (1280 to 1792), is gridPage when given (its cool menu hooked first), else window.
    void ShowVariableGroupMenu(const std::string& name, QWidget* button, vlm::ui::Window& window,
                               CKVBGridPage* gridPage = nullptr);
    // The group chosen for name on this page, or null when none was.
    const std::string* FindVariableGroup(const std::string& name) const;
    // Frees the group tree and the menu items (the pending assignments stay).
    void ClearVariableMenu();
    // A command of the group menu; ids outside the items are ignored.
    void OnGroupCommand(UINT id);

    const std::string& CurrentGroup() const { return currentGroup_; }
    const std::map<std::string, std::string>& PendingGroups() const { return pending_; }

private:
    void Collect(IUnknown* context, bool& ungroupedSeen, bool& found);
    void Consider(const std::string& name, const std::optional<std::string>& group, bool& ungroupedSeen,
                  bool& found);
    void BuildLevel(vlm::ui::PopupMenu& menu, const KVBVariableGroupMap& level, const std::string& path);
    void AddItem(vlm::ui::PopupMenu& menu, LONG kind, const char* text, const std::string& path);
    void Assign(const CKVBMenuGroupItem& item);

    std::string currentGroup_;
    std::string currentName_;
    KVBMenuGroupItems menuItems_;
    KVBVariableGroupMap groupTree_;
    std::map<std::string, std::string> pending_;
    std::set<std::string> knownNames_;
};
