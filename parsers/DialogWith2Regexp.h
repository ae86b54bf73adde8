// CKVBDialogWith2Regexp: adds to a page (Base) the two "Regular Expression Options" buttons of a
// start/end pattern pair: 1278 beside the start text and 1279 beside the end text. Each opens the
// "Regular Expressions Flags" dialog on its own word, startRegexpFlags or endRegexpFlags, which the
// component fills from "StartRegexpFlags" and "EndRegexpFlags" before the sheet runs and stores after
// OK; the template never touches the custom properties. The leaf page (Page) lays out both buttons;
// iconId is the component's icon, which the flags dialog shows.
//
// A word that names no mode (below 0x10000000, taken unsigned) is shown with RegSearch added, the mode
// every marker pattern takes at run time for such a word (CKVBBlockPattern), so OK keeps what the rule
// does. Only an accepted dialog changes the word.
#pragma once

#include "framework/search/RegexpFlags.h"
#include "framework/ui/RegexpFlagsDialog.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ToolTip.h"

#include <QAbstractButton>

// Runs the flags dialog (showing iconId) on word; true and the new word when it was accepted.
inline bool KVBEditRegexpWord(LONG& word, int iconId) {
    CKVBRegexpFlags dialog;
    dialog.iconId = iconId;
    dialog.flags = word;
    if (static_cast<ULONG>(word) < static_cast<ULONG>(KVBRegexpRegMatch))
        dialog.flags |= KVBRegexpRegSearch;
    if (dialog.DoModal() != IDOK)
        return false;
    word = dialog.flags;
    return true;
}

template <class Page, class Base, int iconId> class CKVBDialogWith2Regexp : public Base {
public:
    using Base::Base;

    LONG startRegexpFlags = 0;
    LONG endRegexpFlags = 0;

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override {
        if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_REGEXP_OPTIONS) {
            KVBEditRegexpWord(startRegexpFlags, iconId);
            return TRUE;
        }
        if (code == vlm::ui::CN_COMMAND && id == IDC_KVB_REGEXP_END_OPTIONS) {
            KVBEditRegexpWord(endRegexpFlags, iconId);
            return TRUE;
        }
        return Base::OnCmdMsg(id, code, state);
    }

protected:
    BOOL OnInitDialog() override {
        Base::OnInitDialog();
        for (const int id : {IDC_KVB_REGEXP_OPTIONS, IDC_KVB_REGEXP_END_OPTIONS}) {
            if (auto* button = qobject_cast<QAbstractButton*>(this->GetDlgItem(id))) {
                button->setIcon(KVBResourceIcon(IDI_KVB_REGEXP_OPTIONS));
                toolTip_.AddTool(button, KVB_REGEXP_OPTIONS_TIP);
            }
        }
        toolTip_.Activate(true);
        return TRUE;
    }

private:
    vlm::ui::ToolTipCtrl toolTip_;
};
