// What the commands that show sheets share: the Qt application with someone to answer it, and
// DialogSnapshots, which renders every modal dialog into a folder and cancels it while it lives.
#pragma once

#include "platform/ui/Modal.h"

#include <string>
#include <vector>

namespace vlm::host {

// The Qt application a sheet needs, and someone to answer it (snapshot: offscreen); an error line
// otherwise.
std::string PrepareUserInterface(bool snapshot);

class DialogSnapshots {
public:
    explicit DialogSnapshots(std::string folder);
    ~DialogSnapshots();
    DialogSnapshots(const DialogSnapshots&) = delete;
    DialogSnapshots& operator=(const DialogSnapshots&) = delete;

    int Dialogs() const { return dialogs_; }
    const std::vector<std::string>& Files() const { return files_; }

private:
    std::string folder_;
    ui::ModalDriver previous_;
    int dialogs_ = 0;
    std::vector<std::string> files_;
};

} // namespace vlm::host
