#include "platform/ui/Menu.h"

#include "platform/ui/Application.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QMenu>

#include <utility>

namespace vlm::ui {

namespace {
MenuChooser& Chooser() {
    static MenuChooser chooser;
    return chooser;
}

bool IsCommand(const PopupMenu::Item& item) {
    return !(item.flags & (MF_SEPARATOR | MF_POPUP));
}

// A menu on the screen, each command's action carrying its id.
void Fill(QMenu& target, const PopupMenu& menu) {
    for (const PopupMenu::Item& item : menu.Items()) {
        if (item.flags & MF_SEPARATOR) {
            target.addSeparator();
        } else if (item.flags & MF_POPUP) {
            QMenu* sub = target.addMenu(item.image, ToQString(item.text));
            sub->menuAction()->setCheckable(item.flags & MF_CHECKED);
            sub->menuAction()->setChecked(item.flags & MF_CHECKED);
            if (item.popup)
                Fill(*sub, *item.popup);
        } else {
            QAction* action = target.addAction(item.image, ToQString(item.text));
            action->setData(item.id);
            action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            action->setCheckable(item.flags & MF_CHECKED);
            action->setChecked(item.flags & MF_CHECKED);
        }
    }
}

UINT ChooseOnScreen(const PopupMenu& menu, QPoint point, QWidget* ownerWindow) {
    QMenu shown(ownerWindow);
    Fill(shown, menu);
    QAction* chosen = shown.exec(point);
    return chosen ? chosen->data().toUInt() : 0;
}
} // namespace

void PopupMenu::AppendMenu(UINT flags, UINT id, std::string text) {
    Item item;
    item.flags = flags;
    item.id = (flags & MF_SEPARATOR) ? 0 : id;
    item.text = std::move(text);
    items_.push_back(std::move(item));
}

void PopupMenu::AppendPopup(UINT flags, std::unique_ptr<PopupMenu> popup, std::string text) {
    Item item;
    item.flags = flags | MF_POPUP;
    item.text = std::move(text);
    item.popup = std::move(popup);
    items_.push_back(std::move(item));
}

const PopupMenu::Item* PopupMenu::FindCommand(UINT id) const {
    for (const Item& item : items_) {
        if (IsCommand(item) && item.id == id)
            return &item;
        if (item.popup)
            if (const Item* found = item.popup->FindCommand(id))
                return found;
    }
    return nullptr;
}

void UpdateMenuItems(PopupMenu& menu, CommandTarget& owner) {
    for (PopupMenu::Item& item : menu.Items()) {
        if (item.popup)
            UpdateMenuItems(*item.popup, owner);
        if (!IsCommand(item))
            continue;
        CommandState state{item.id, !(item.flags & (MF_GRAYED | MF_DISABLED)),
                           (item.flags & MF_CHECKED) != 0};
        if (!owner.OnCmdMsg(item.id, CN_UPDATE_COMMAND_UI, &state))
            continue;
        item.flags &= ~(MF_GRAYED | MF_DISABLED | MF_CHECKED);
        if (!state.enabled)
            item.flags |= MF_GRAYED;
        if (state.checked)
            item.flags |= MF_CHECKED;
    }
}

UINT TrackPopupMenu(PopupMenu& menu, UINT flags, QPoint screenPoint, CommandTarget* owner,
                    QWidget* ownerWindow) {
    UINT chosen = 0;
    if (const MenuChooser chooser = Chooser())
        chosen = chooser(menu, screenPoint);
    else if (HasUser())
        chosen = ChooseOnScreen(menu, screenPoint, ownerWindow);
    const PopupMenu::Item* item = chosen ? menu.FindCommand(chosen) : nullptr;
    if (!item || (item->flags & (MF_GRAYED | MF_DISABLED)))
        return 0;
    if (flags & TPM_RETURNCMD)
        return chosen;
    if (owner)
        owner->OnCmdMsg(chosen, CN_COMMAND, nullptr);
    return 1;
}

MenuChooser SetMenuChooser(MenuChooser chooser) {
    return std::exchange(Chooser(), std::move(chooser));
}

} // namespace vlm::ui
