// CKVBVariableEditImpl: the mix-in of the edit controls whose context menu lists the rule's
// variables and inserts a reference to the chosen one.
//
// The menu lists, unless globals only is set, the global variables and then the other components'
// variables (a component variable named like a global one is left out); a variable in a group path
// sits in nested popups, one with the empty group at the top level, one without group in the popup
// "Variables". The inserted text is, in this order: "'" when quoted, "<%" with the placeholder form,
// the name, ".value" with the value suffix, "%>" with the placeholder form, "'" when quoted.
#pragma once

#include "framework/ui/VariableGroup.h"
#include "platform/com/Unknown.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Menu.h"

#include <set>
#include <string>
#include <string_view>
#include <type_traits>

class CKVBVariableEditImpl {
public:
    virtual ~CKVBVariableEditImpl() = default;

    // Replaces the control's selection with text, undoably.
    virtual void InsertText(std::string_view text) = 0;
    // A command of the variables menu: inserts the chosen variable; other ids are ignored.
    virtual void OnVariableCommand(UINT id);

    void SetPlaceholderForm(BOOL on) { placeholderForm_ = on; }
    // Whether the context menu lists the rule's variables.
    void SetVariableNameMode(BOOL on) { listVariables_ = on; }
    void SetValueSuffix(BOOL on) { valueSuffix_ = on; }
    void SetQuoted(BOOL on) { quoted_ = on; }
    // List only the rule's global variables.
    BOOL globalsOnly = FALSE;

    // Builds the variables part of a context menu for the rule context (may be null: nothing is
    // listed), followed by a separator when anything was.
    void BuildVariableMenu(vlm::ui::PopupMenu& menu, IUnknown* context);
    const KVBMenuGroupItems& MenuItems() const { return menuItems_; }

protected:
    // The context menu: the variables (when listed) and the edit commands, Paste Special with
    // pasteSpecial.
    void BuildContextMenu(vlm::ui::PopupMenu& menu, IUnknown* context, bool pasteSpecial);
    // The rule context of the configuration sheet above control, or null.
    static IUnknown* ContextOf(const vlm::ui::Window& control);
    void ClearVariableMenu();

    BOOL placeholderForm_ = TRUE;
    BOOL listVariables_ = TRUE;
    BOOL valueSuffix_ = FALSE;
    BOOL quoted_ = FALSE;

private:
    void AddName(const std::string& name, std::string_view group);
    void AddGroupPopups(vlm::ui::PopupMenu& menu, const KVBVariableGroupMap& level, const std::string& path);

    KVBVariableGroupMap root_;
    std::set<std::string> topLevelNames_;
    std::set<std::string> listedNames_;
    KVBMenuGroupItems menuItems_;
};

// The update handler and the action of the edit commands for an Edit or a RichEditCtrl; FALSE for
// other ids. The rich edit's Paste takes plain text only and it adds Paste Special.
template <class Control> BOOL KVBEditCommand(Control& edit, UINT id, int code, vlm::ui::CommandState* state) {
    using namespace vlm::ui;
    constexpr bool rich = std::is_base_of_v<RichEditCtrl, Control>;
    bool enabled = false;
    switch (id) {
    case ID_EDIT_UNDO:
        enabled = edit.CanUndo();
        break;
    case ID_EDIT_CUT:
    case ID_EDIT_COPY:
    case ID_EDIT_CLEAR:
        enabled = edit.HasSelection();
        break;
    case ID_EDIT_PASTE:
        enabled = ClipboardHasText();
        break;
    case ID_EDIT_PASTE_SPECIAL:
        if (!rich)
            return FALSE;
        enabled = ClipboardHasText();
        break;
    case ID_EDIT_SELECT_ALL:
        enabled = edit.HasText();
        break;
    default:
        return FALSE;
    }
    if (code == CN_UPDATE_COMMAND_UI) {
        if (state)
            state->enabled = enabled;
        return TRUE;
    }
    if (code != CN_COMMAND)
        return FALSE;
    switch (id) {
    case ID_EDIT_UNDO:
        edit.Undo();
        break;
    case ID_EDIT_CUT:
        edit.Cut();
        break;
    case ID_EDIT_COPY:
        edit.Copy();
        break;
    case ID_EDIT_CLEAR:
        edit.Clear();
        break;
    case ID_EDIT_PASTE:
        if constexpr (rich)
            edit.PastePlainText();
        else
            edit.Paste();
        break;
    case ID_EDIT_PASTE_SPECIAL:
        if constexpr (rich)
            edit.Paste();
        break;
    default:
        edit.SelectAll();
        break;
    }
    return TRUE;
}
