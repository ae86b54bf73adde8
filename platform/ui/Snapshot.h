// Pictures of dialogs for review: each page of a dialog's window rendered offscreen to PNG.
#pragma once

#include "platform/ui/Modal.h"

#include <string>
#include <vector>

namespace vlm::ui {

// Makes each page of window's tab control current in turn, as a user would (so pages are created
// and loaded), and renders the whole window each time to folder/NAME-N.png, N counting pages from 1;
// a window without tabs gives folder/NAME.png. NAME is name with every character but letters,
// digits, "-" and "_" replaced by "_". The files written, in page order; a file that could not be
// written is left out.
std::vector<std::string> RenderDialogPages(QDialog& window, const std::string& folder,
                                           const std::string& name);

// While it lives, every modal dialog is rendered into folder (named after its title) instead of
// being shown, and cancelled; the files written are collected.
class SnapshotSession {
public:
    explicit SnapshotSession(std::string folder);
    ~SnapshotSession();
    SnapshotSession(const SnapshotSession&) = delete;
    SnapshotSession& operator=(const SnapshotSession&) = delete;

    const std::vector<std::string>& Files() const { return files_; }

private:
    std::string folder_;
    std::vector<std::string> files_;
    ModalDriver previous_;
};

} // namespace vlm::ui
