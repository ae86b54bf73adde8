// vlmprobe: shows the data a running host's rule sends, one row per event.
#include "platform/ui/Application.h"
#include "platform/win32/MessageBox.h"
#include "vlmprobe/ProbeDialog.h"

#include <QApplication>
#include <QMessageBox>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler previousHandler = nullptr;

// Qt ends a start on a display it cannot open with a fatal message and an abort: the program says why
// and fails instead.
void ExitOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "vlmprobe: cannot show its window: %s\n", message.toLocal8Bit().constData());
        std::_Exit(1);
    }
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv) {
    if (!vlm::ui::DisplayReachable()) {
        std::fprintf(stderr, "vlmprobe: no display to show its window on (set DISPLAY)\n");
        return 1;
    }
    previousHandler = qInstallMessageHandler(ExitOnFatal);
    QApplication application(argc, argv);
    qInstallMessageHandler(previousHandler);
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
