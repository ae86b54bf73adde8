// The extension toolkit's cool menu and its global look. A cool menu is hooked to one window; the
// popup menus it tracks for that window show, beside each command, the image that the toolbars it
// loaded give that command.
#pragma once

#include "platform/ui/Menu.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <map>

namespace vlm::ui {

// One toolbar resource: the image of each of its commands.
using ToolbarImages = std::map<UINT, QIcon>;

class CoolMenu {
public:
    virtual ~CoolMenu() = default;

    // From now on the menus tracked for window are drawn by the toolkit.
    void HookWindow(QWidget* window) { hooked_ = window; }
    QWidget* HookedWindow() const { return hooked_; }
    // Adds the images of a toolbar for the commands on it.
    void LoadToolbar(const ToolbarImages& toolbar);
    // Once hooked, gives each command item its toolbar image; then TrackPopupMenu.
    UINT TrackPopup(PopupMenu& menu, UINT flags, QPoint screenPoint, CommandTarget* owner,
                    QWidget* ownerWindow);

private:
    QPointer<QWidget> hooked_;
    ToolbarImages images_;
};

// The toolkit's flat look, for every window of the process from now on.
void UseFlatLook();

} // namespace vlm::ui
