// vlmprobe: shows the data a running host's rule sends, one row per event.
#include "platform/ui/Application.h"
#include "platform/win32/MessageBox.h"
#include "vlmprobe/ProbeDialog.h"

#include <QApplication>
#include <QMessageBox>

#include <clocale>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Numbers in the C library's form, as EnsureApplication leaves them.
    std::setlocale(LC_NUMERIC, "C");
    // Without a user (the offscreen platform) a box goes to stderr and takes its default answer.
    if (vlm::ui::HasUser())
        vlm::SetMessageBoxPresenter([](const vlm::MessageBoxRequest& box) {
            QMessageBox::critical(nullptr, QString::fromUtf8(box.caption), QString::fromUtf8(box.text));
            return IDOK;
        });
    CvlmprobeDlg dialog;
    dialog.exec();
    return 0;
}
