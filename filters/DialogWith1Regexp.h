// CKVBDialogWith1Regexp: adds to a page (Base) the "Regular Expression Options" button 1278, which
// opens the "Regular Expressions Flags" dialog on the page's regexpFlags, the word its component keeps
// in a custom property such as "RegexpFlags". Base's template holds the button; Page is the leaf page
// and iconId the icon the flags dialog shows.
//
// A word that names no mode (below 0x10000000, taken unsigned) is shown with the page's default mode
// added: RegSearch when searchByDefault, else RegMatch. Only an accepted dialog changes the word, so
// a cancelled one leaves it without the mode.
#pragma once

#include "framework/search/RegexpFlags.h"
#include "framework/ui/RegexpFlagsDialog.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ToolTip.h"

#include <QAbstractButton>

template <class Page, class Base, int iconId> class CKVBDialogWith1Regexp : public Base {
public:
    using Base::Base;

    LONG regexpFlags = 0;

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override {
        if (id == IDC_KVB_REGEXP_OPTIONS && code == vlm::ui::CN_COMMAND) {
            OnRegexpOptions();
            return TRUE;
        }
        return Base::OnCmdMsg(id, code, state);
    }

protected:
    BOOL OnInitDialog() override {
        Base::OnInitDialog();
        if (auto* button = qobject_cast<QAbstractButton*>(this->GetDlgItem(IDC_KVB_REGEXP_OPTIONS))) {
            button->setIcon(KVBResourceIcon(IDI_KVB_REGEXP_OPTIONS));
            toolTip_.AddTool(button, KVB_REGEXP_OPTIONS_TIP);
            toolTip_.Activate(true);
        }
        return TRUE;
    }

    void OnRegexpOptions() {
        CKVBRegexpFlags dialog;
        dialog.iconId = iconId;
        dialog.flags = regexpFlags;
        if (static_cast<ULONG>(regexpFlags) < static_cast<ULONG>(KVBRegexpRegMatch))
            dialog.flags |= searchByDefault ? KVBRegexpRegSearch : KVBRegexpRegMatch;
        if (dialog.DoModal() == IDOK)
            regexpFlags = dialog.flags;
    }

    // Set by a page whose pattern searches within the text unless told otherwise.
    bool searchByDefault = false;

private:
    vlm::ui::ToolTipCtrl toolTip_;
};
