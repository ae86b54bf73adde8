// vlmprobe: shows the data a running host's rule sends, one row per event.
#include "platform/ui/Application.h"
#include "platform/win32/MessageBox.h"
#include "vlmprobe/ProbeDialog.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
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
