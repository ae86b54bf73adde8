/*
 * Readies an offscreen or interactive application, and swaps in a modal driver that renders
 * dialogs during a DialogSnapshots object's lifetime.
 */
#include "host/commands/DialogSnapshots.h"

#include "platform/ui/Application.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Text.h"

namespace vlm::host {

std::string PrepareUserInterface(bool snapshot) {
    if (snapshot)
        return ui::EnsureOffscreenApplication() ? std::string() : "cannot render dialogs offscreen";
    if (ui::EnsureApplication() && (ui::HasUser() || ui::HasModalDriver()))
        return {};
    return "no display to show the sheet on (set DISPLAY, or render it with --snapshot DIR)";
}

DialogSnapshots::DialogSnapshots(std::string folder) : folder_(std::move(folder)) {
    // The driver captures this, so the object must stay in place until its destructor restores the
    // previous driver.
    previous_ = ui::SetModalDriver([this](QDialog& window) {
        // Counted before rendering, so a dialog that gives no file still counts.
        ++dialogs_;
        for (std::string& file :
             ui::RenderDialogPages(window, folder_, ui::FromQString(window.windowTitle())))
            files_.push_back(std::move(file));
    });
}

DialogSnapshots::~DialogSnapshots() {
    ui::SetModalDriver(std::move(previous_));
}

} // namespace vlm::host
