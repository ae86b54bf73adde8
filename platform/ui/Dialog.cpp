/*
 * Carries a dialog through its life: Create makes the window, InitWindow fills and connects it,
 * RunModal runs it and DestroyWindow takes it down. Clicks on buttons with an id go through the
 * virtual OnCmdMsg, so a derived class can handle its own commands there. For a window owned
 * elsewhere, InitWindow and ReleaseWindow are used alone; window_ then stays null and EndDialog
 * has no effect.
 */
#include "platform/ui/Dialog.h"

#include "platform/ui/Application.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Modal.h"
#include "platform/ui/Text.h"

#include <QAbstractButton>
#include <QApplication>

namespace vlm::ui {

Dialog::Dialog(std::string caption) : caption_(std::move(caption)) {}

Dialog::~Dialog() {
    // Virtual calls made from a destructor stop at this class, so an override of OnDestroy runs
    // only if DestroyWindow was called before destruction began.
    DestroyWindow();
}

INT_PTR Dialog::DoModal() {
    if (!Create(QApplication::activeWindow()))
        return IDCANCEL;
    const int result = RunModal(*window_);
    DestroyWindow();
    return result;
}

bool Dialog::Create(QWidget* parent) {
    // An existing window is kept as it is: DoModal after Create runs that same window, and
    // OnInitDialog does not run a second time.
    if (window_)
        return true;
    if (!EnsureApplication())
        return false;
    // window_ is set before InitWindow, so an EndDialog called from OnInitDialog already finds the
    // window.
    window_ = std::make_unique<DialogWindow>(*this, parent);
    window_->setWindowTitle(ToQString(caption_));
    InitWindow(window_.get());
    return true;
}

void Dialog::EndDialog(int result) {
    if (window_)
        window_->Finish(result);
}

void Dialog::DestroyWindow() {
    if (window_) {
        ReleaseWindow();
        window_.reset();
    }
}

BOOL Dialog::UpdateData(BOOL saveAndValidate) {
    DataExchange dx(GetWidget(), saveAndValidate != FALSE);
    DoDataExchange(dx);
    return dx.Failed() ? FALSE : TRUE;
}

BOOL Dialog::OnCmdMsg(UINT id, int code, CommandState*) {
    if (code != CN_COMMAND)
        return FALSE;
    if (id == IDOK) {
        OnOK();
        return TRUE;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

BOOL Dialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void Dialog::OnOK() {
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void Dialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void Dialog::InitWindow(QWidget* window) {
    CreateControls(window);
    Attach(window);
    // Only buttons that exist when CreateControls returns are connected; one added in OnInitDialog
    // is not. With window as the context object, the connections end when it is destroyed.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        const int id = ControlId(button);
        if (id != 0)
            QObject::connect(button, &QAbstractButton::clicked, window,
                             [this, id] { OnCmdMsg(static_cast<UINT>(id), CN_COMMAND, nullptr); });
    }
    OnInitDialog();
}

void Dialog::ReleaseWindow() {
    if (GetWidget())
        OnDestroy();
    Detach();
}

} // namespace vlm::ui
