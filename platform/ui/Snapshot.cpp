/*
 * Shows a dialog, steps through its tabs and saves a picture of each. SnapshotSession installs
 * this as the modal driver, so code that runs a dialog modally produces files without being
 * changed. The earlier driver is kept and put back when the session ends, so nested sessions must
 * end in reverse order.
 */
#include "platform/ui/Snapshot.h"

#include "platform/ui/Text.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QTabWidget>

#include <filesystem>

namespace vlm::ui {

namespace {
std::string FileStem(const std::string& name) {
    std::string stem = name.empty() ? std::string("dialog") : name;
    for (char& c : stem) {
        // Works byte by byte: "Page Setup" becomes "Page_Setup", and a two-byte character outside
        // this set may become two underscores.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_';
        if (!plain)
            c = '_';
    }
    return stem;
}

bool Render(QDialog& window, const std::string& path) {
    // A page shown for the first time lays itself out in one pass; what follows its layout (a grid's
    // toolbar) is placed by a call queued then, which the second pass runs.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return window.grab().save(ToQString(path), "PNG");
}
} // namespace

std::vector<std::string> RenderDialogPages(QDialog& window, const std::string& folder,
                                           const std::string& name) {
    std::vector<std::string> files;
    std::error_code ignored;
    // A failure here is not reported separately; saving then fails and the file is missing from
    // the result.
    std::filesystem::create_directories(folder, ignored);
    const std::filesystem::path base = std::filesystem::path(folder) / FileStem(name);
    window.show();
    auto* tabs = window.findChild<QTabWidget*>();
    if (!tabs || tabs->count() == 0) {
        const std::string path = base.string() + ".png";
        if (Render(window, path))
            files.push_back(path);
        return files;
    }
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        const std::string path = base.string() + "-" + std::to_string(i + 1) + ".png";
        // A page may refuse to be left, which puts the old tab back. The index test then skips the
        // picture, and later pages keep their own numbers.
        if (tabs->currentIndex() == i && Render(window, path))
            files.push_back(path);
    }
    return files;
}

SnapshotSession::SnapshotSession(std::string folder) : folder_(std::move(folder)) {
    // The driver captures this, so the session must stay at one address while installed.
    previous_ = SetModalDriver([this](QDialog& window) {
        for (std::string& file : RenderDialogPages(window, folder_, FromQString(window.windowTitle())))
            files_.push_back(std::move(file));
    });
}

SnapshotSession::~SnapshotSession() {
    SetModalDriver(std::move(previous_));
}

} // namespace vlm::ui
