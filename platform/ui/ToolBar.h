// ToolBar: the dialog library's toolbar: a row of flat image buttons, each standing for a command
// id, made as a child of its owner's window. A click sends the command to the owner (CN_COMMAND);
// the owner's code enables and disables the buttons itself (TB_ENABLEBUTTON). Each button carries
// its command id as control id.
#pragma once

#include "platform/ui/Window.h"

#include <QIcon>
#include <QSize>

#include <vector>

class QAction;
class QToolBar;

namespace vlm::ui {

// A toolbar resource: the command id and image of each button, in order, and the image size.
struct ToolbarResource {
    struct Button {
        UINT id = 0;
        QIcon image;
    };
    std::vector<Button> buttons;
    QSize imageSize{16, 15};
};

class ToolBar : public Window {
public:
    // Makes the toolbar window, flat and visible, as a child of owner's window. False when the
    // owner has no window.
    bool Create(Window& owner);
    // Adds the resource's buttons.
    bool LoadToolBar(const ToolbarResource& resource);

    // The button of a command, or null.
    QWidget* GetButton(UINT id) const;
    // The button's own state, whatever the toolbar window's.
    bool EnableButton(UINT id, bool enable);
    bool IsButtonEnabled(UINT id) const;
    // The commands of the buttons, in order.
    const std::vector<UINT>& GetCommands() const { return commands_; }

private:
    QToolBar* Bar() const;
    QAction* ActionOf(UINT id) const;

    Window* owner_ = nullptr;
    std::vector<UINT> commands_;
};

} // namespace vlm::ui
