// CFileButton: the button beside an in-place editor (InPlaceEdit.h).
//
// Kind 0x1000: an open dialog "Insert File..." for all files, starting in the folder where the last
// such dialog of the process was left (the current folder the first time); on OK the chosen path
// replaces the editor's text, all selected; a cancelled dialog leaves the text. Either way the
// editor gets the focus back and the dialog's folder is remembered for the next click.
// Kind 0x4000: when the editor sits in a CKVBGridPage, the grid page's variable-group menu for the
// editor's text as variable name, at the button.
#pragma once

#include "platform/ui/Window.h"

class CFileButton : public vlm::ui::Window {
public:
    // editor is the in-place editor the button serves; kind KVB_CELL_FILE or KVB_CELL_VARIABLE.
    CFileButton(vlm::ui::Window& editor, UINT kind) : editor_(editor), kind_(kind) {}

protected:
    void PreSubclassWindow() override;

private:
    void OnClicked();
    void ChooseFile();
    void ShowGroupMenu();

    vlm::ui::Window& editor_;
    UINT kind_;
};
