// CKVBRichEditCtrl: a text edit on a configuration page whose context menu lists the rule's
// variables; the menu's commands reach the page, which hands them to the edit as its command
// delegate, and take the page's cool menu images. Ctrl+V always pastes plain text; Paste Special
// pastes with formatting.
//
// CKVBVariableRichEdit: the same without the placeholder form, whose text is reduced to a variable
// name when it loses the focus (KVBVariableIdentifier).
#pragma once

#include "framework/ui/VariableEditImpl.h"

class CKVBRichEditCtrl : public vlm::ui::RichEditCtrl, public CKVBVariableEditImpl {
public:
    void InsertText(std::string_view text) override { ReplaceSel(text); }
    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;
    void ShowContextMenu(QPoint screenPoint);

protected:
    void PreSubclassWindow() override;
    bool OnEvent(QEvent* event) override;
};

class CKVBVariableRichEdit : public CKVBRichEditCtrl {
public:
    CKVBVariableRichEdit() { placeholderForm_ = FALSE; }

protected:
    bool OnEvent(QEvent* event) override;
};
