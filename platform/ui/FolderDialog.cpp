/*
 * Lets the user pick one folder in a modal Qt file dialog that lists directories only, with an
 * optional status line that follows the current selection.
 */
#include "platform/ui/FolderDialog.h"

#include "platform/ui/Application.h"
#include "platform/ui/Modal.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace vlm::ui {

std::optional<std::string> BrowseForFolder(const FolderRequest& request) {
    if (!EnsureApplication())
        return std::nullopt;
    QFileDialog dialog(request.owner ? request.owner : QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setWindowTitle(ToQString(request.title));
    if (!request.initialPath.empty())
        dialog.selectFile(ToQString(request.initialPath));
    // The status line needs the grid layout of Qt's own dialog; under another layout it is left
    // out and the dialog runs without it. It takes a new last row across all columns.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()); grid && (request.flags & BIF_STATUSTEXT)) {
        auto* status = new QLabel(ToQString(request.initialPath), &dialog);
        status->setObjectName("status");
        grid->addWidget(status, grid->rowCount(), 0, 1, grid->columnCount());
        QObject::connect(&dialog, &QFileDialog::currentChanged, status,
                         [status](const QString& path) { status->setText(QDir::toNativeSeparators(path)); });
    }
    if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // cleanPath drops a separator at the end, so "/data/maps/" becomes "/data/maps" while "/"
    // stays. It gives forward slashes, so the native separators have to come after it.
    return FromQString(QDir::toNativeSeparators(QDir::cleanPath(dialog.selectedFiles().constFirst())));
}

} // namespace vlm::ui
