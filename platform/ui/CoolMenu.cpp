/*
 * Puts toolbar images on the items of a popup menu just before it is tracked, and switches the
 * application to Qt's Fusion style. The images gather in one map by command id, so a later toolbar
 * replaces the image of an id already loaded.
 */
#include "platform/ui/CoolMenu.h"

#include <QApplication>
#include <QStyleFactory>

namespace vlm::ui {

namespace {
void SetImages(PopupMenu& menu, const ToolbarImages& images) {
    for (PopupMenu::Item& item : menu.Items()) {
        if (item.popup) {
            SetImages(*item.popup, images);
        } else if (const auto found = images.find(item.id); item.id != 0 && found != images.end()) {
            item.image = found->second;
        }
    }
}
} // namespace

void CoolMenu::LoadToolbar(const ToolbarImages& toolbar) {
    for (const auto& [id, image] : toolbar)
        images_[id] = image;
}

UINT CoolMenu::TrackPopup(PopupMenu& menu, UINT flags, QPoint screenPoint, CommandTarget* owner,
                          QWidget* ownerWindow) {
    // hooked_ is a QPointer: it turns null when the hooked window is destroyed, and menus tracked
    // after that get no images here.
    if (hooked_)
        SetImages(menu, images_);
    return TrackPopupMenu(menu, flags, screenPoint, owner, ownerWindow);
}

void UseFlatLook() {
    static bool done = false;
    // Without a QApplication nothing is marked done, so a later call can still set the style.
    if (done || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (QStyle* flat = QStyleFactory::create("Fusion"))
        QApplication::setStyle(flat);
    done = true;
}

} // namespace vlm::ui
