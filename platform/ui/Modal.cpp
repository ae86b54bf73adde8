#include "platform/ui/Modal.h"

#include "platform/ui/Application.h"
#include "platform/ui/Command.h"
#include "platform/ui/Text.h"

#include <cstdio>
#include <utility>

namespace vlm::ui {

namespace {
ModalDriver& Driver() {
    static ModalDriver driver;
    return driver;
}
} // namespace

ModalDriver SetModalDriver(ModalDriver driver) {
    return std::exchange(Driver(), std::move(driver));
}

bool HasModalDriver() {
    return static_cast<bool>(Driver());
}

int RunModal(QDialog& window) {
    if (const ModalDriver driver = Driver()) {
        window.show();
        driver(window);
        if (window.isVisible())
            window.reject();
        return window.result();
    }
    if (!HasUser()) {
        std::fprintf(stderr, "%s: no user to answer the dialog; cancelled\n",
                     FromQString(window.windowTitle()).c_str());
        window.reject();
        return window.result();
    }
    return window.exec();
}

DialogWindow::DialogWindow(CommandTarget& owner, QWidget* parent) : QDialog(parent), owner_(owner) {}

void DialogWindow::accept() {
    owner_.OnCmdMsg(IDOK, CN_COMMAND, nullptr);
}

void DialogWindow::reject() {
    owner_.OnCmdMsg(IDCANCEL, CN_COMMAND, nullptr);
}

} // namespace vlm::ui
