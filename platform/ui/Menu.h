// Popup menus of command items, separators and submenus, tracked at a screen point for an owner
// that receives the chosen command.
#pragma once

#include "platform/ui/Command.h"

#include <QIcon>
#include <QPoint>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace vlm::ui {

inline constexpr UINT MF_STRING = 0x0;
inline constexpr UINT MF_GRAYED = 0x1;
inline constexpr UINT MF_DISABLED = 0x2;
inline constexpr UINT MF_CHECKED = 0x8;
inline constexpr UINT MF_POPUP = 0x10;
inline constexpr UINT MF_SEPARATOR = 0x800;

inline constexpr UINT TPM_LEFTALIGN = 0x0;
inline constexpr UINT TPM_RIGHTBUTTON = 0x2;
inline constexpr UINT TPM_RETURNCMD = 0x100;

class PopupMenu {
public:
    struct Item {
        UINT flags = MF_STRING;
        UINT id = 0;                      // commands only
        std::string text;                 // ANSI; "&" marks the access key
        std::unique_ptr<PopupMenu> popup; // MF_POPUP only
        QIcon image;
    };

    void AppendMenu(UINT flags, UINT id = 0, std::string text = {});
    void AppendPopup(UINT flags, std::unique_ptr<PopupMenu> popup, std::string text);
    std::vector<Item>& Items() { return items_; }
    const std::vector<Item>& Items() const { return items_; }
    bool Empty() const { return items_.empty(); }
    // The command item id, searched through the submenus too; null when absent.
    const Item* FindCommand(UINT id) const;

private:
    std::vector<Item> items_;
};

// Lets owner's update handlers set every command item's enabled and checked state, submenus included.
void UpdateMenuItems(PopupMenu& menu, CommandTarget& owner);

// Shows the menu at a screen point until the user chooses or dismisses it. With TPM_RETURNCMD the
// chosen id is the answer; otherwise it goes to owner as a command and the answer is non-zero when
// something was chosen. 0 when nothing was chosen, and at once without a user (HasUser) and chooser.
UINT TrackPopupMenu(PopupMenu& menu, UINT flags, QPoint screenPoint, CommandTarget* owner,
                    QWidget* ownerWindow);

// Stands in for the user in front of a menu: sees the menu and the point and answers the id of the
// command chosen, 0 for none. Tests and scripted runs install one.
using MenuChooser = std::function<UINT(const PopupMenu& menu, QPoint screenPoint)>;
MenuChooser SetMenuChooser(MenuChooser chooser);

} // namespace vlm::ui
