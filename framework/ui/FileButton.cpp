/*
 * Turns clicks on the button beside an in-place editor into either a file chooser or a
 * variable-group menu, picked by the cell kind given at construction. The chooser writes its
 * result straight into the editor's line edit; the menu branch only reads the text and hands it to
 * the grid page. Both give the focus back to the editor, and both do nothing when its widget is
 * not a line edit.
 */
#include "framework/ui/FileButton.h"

#include "framework/ui/FileDialogs.h"
#include "framework/ui/GridCtrl.h"
#include "framework/ui/GridPage.h"
#include "platform/ui/Text.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace {
// The folder the last "Insert File..." dialog of the process was left in.
std::string& InsertFileFolder() {
    static std::string folder;
    return folder;
}
} // namespace

void CFileButton::PreSubclassWindow() {
    if (auto* button = qobject_cast<QAbstractButton*>(GetWidget()))
        QObject::connect(button, &QAbstractButton::clicked, ConnectionContext(), [this] { OnClicked(); });
}

void CFileButton::OnClicked() {
    if (kind_ == KVB_CELL_FILE)
        ChooseFile();
    else if (kind_ == KVB_CELL_VARIABLE)
        ShowGroupMenu();
}

void CFileButton::ChooseFile() {
    auto* edit = qobject_cast<QLineEdit*>(editor_.GetWidget());
    if (!edit)
        return;
    // The dialog takes the focus by window activation, which the in-place editor does not treat as
    // the end of editing.
    CFileDialogEx dialog(TRUE, nullptr, "",
                         vlm::ui::OFN_HIDEREADONLY | vlm::ui::OFN_OVERWRITEPROMPT |
                             vlm::ui::OFN_FILEMUSTEXIST | vlm::ui::OFN_EXPLORER | vlm::ui::OFN_LONGNAMES,
                         "All Files (*.*)|*.*||", edit);
    dialog.initialDir = InsertFileFolder();
    dialog.title = "Insert File...";
    if (dialog.DoModal() == IDOK) {
        edit->setText(vlm::ui::ToQString(dialog.GetPathName()));
        edit->selectAll();
    }
    edit->setFocus(Qt::OtherFocusReason);
    if (!dialog.GetFolderPath().empty())
        InsertFileFolder() = dialog.GetFolderPath();
}

void CFileButton::ShowGroupMenu() {
    // Without a grid page around the editor, or a parent window around that page, the click has no
    // effect.
    auto* gridPage = dynamic_cast<CKVBGridPage*>(editor_.GetParentWindow());
    auto* edit = qobject_cast<QLineEdit*>(editor_.GetWidget());
    if (!gridPage || !edit)
        return;
    vlm::ui::Window* page = gridPage->GetParentWindow();
    if (!page)
        return;
    const std::string name = vlm::ui::FromQString(edit->text());
    edit->setFocus(Qt::OtherFocusReason);
    gridPage->ShowVariableGroupMenu(name, GetWidget(), *page, gridPage);
}
