// Modal runs of dialog windows, and the driver that stands in for the user: tests drive dialogs
// through it without blocking, and snapshots render them through it.
#pragma once

#include "platform/ui/Command.h"

#include <QDialog>

#include <functional>

namespace vlm::ui {

// Called with the dialog's window, created and shown; what it does to the controls counts as the
// user's doing. A dialog that still runs when the driver returns is cancelled.
using ModalDriver = std::function<void(QDialog& window)>;

// Installs the process's driver (an empty one restores the user); returns the one it replaces.
ModalDriver SetModalDriver(ModalDriver driver);
// Whether a driver stands in for the user.
bool HasModalDriver();

// Shows window and waits until done() ends it; answers the result given to done(). With a driver it
// does not wait. Without a driver and without a user (HasUser) the dialog is cancelled at once and
// one line on stderr says so.
int RunModal(QDialog& window);

// The window of a dialog object: OK (Enter) and Cancel (Esc, closing the window) go to the owner as
// the commands IDOK and IDCANCEL, and only Finish ends it.
class DialogWindow final : public QDialog {
public:
    DialogWindow(CommandTarget& owner, QWidget* parent);
    void accept() override;
    void reject() override;
    void Finish(int result) { QDialog::done(result); }

private:
    CommandTarget& owner_;
};

} // namespace vlm::ui
