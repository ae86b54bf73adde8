/*
 * Turns handle-based tree calls into calls on a QTreeWidget, a handle being the QTreeWidgetItem
 * pointer itself. Text, icon, image index and the owner's number are stored in column 0 of the
 * item, so the one thing kept beside the widget is the image list pointer. Functions that need the
 * tree get it through Control() and answer null or FALSE when there is none. A null handle means
 * the root for InsertItem and GetChildItem, and no item for the getters and setters of item
 * values.
 */
#include "platform/ui/TreeCtrl.h"

#include "platform/ui/ImageList.h"
#include "platform/ui/Text.h"

#include <QTreeWidget>

namespace vlm::ui {

namespace {
constexpr int kDataRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
} // namespace

QTreeWidget* CreateTreeControl(QWidget* parent) {
    auto* tree = new QTreeWidget(parent);
    tree->setColumnCount(1);
    tree->setHeaderHidden(true);
    return tree;
}

// The cast turns both a missing widget and a widget of another type into null, so callers need a
// single check.
QTreeWidget* TreeCtrl::Control() const {
    return qobject_cast<QTreeWidget*>(GetWidget());
}

// Must come before the first InsertItem: the icon is set there, and items already in the tree are
// not revisited.
void TreeCtrl::SetImageList(const ImageList* list) {
    images_ = list;
}

HTREEITEM TreeCtrl::InsertItem(const std::string& text, int image, HTREEITEM parent) {
    QTreeWidget* tree = Control();
    if (!tree)
        return nullptr;
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, ToQString(text));
    item->setData(0, kImageRole, image);
    item->setData(0, kDataRole, QVariant::fromValue<qlonglong>(0));
    if (images_)
        item->setIcon(0, images_->Icon(image));
    return item;
}

void TreeCtrl::SetItemData(HTREEITEM item, LONG_PTR data) {
    if (item)
        item->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
}

LONG_PTR TreeCtrl::GetItemData(HTREEITEM item) const {
    return item ? static_cast<LONG_PTR>(item->data(0, kDataRole).toLongLong()) : 0;
}

std::string TreeCtrl::GetItemText(HTREEITEM item) const {
    return item ? FromQString(item->text(0)) : std::string();
}

// Answers -1 for a null handle, since 0 may be a real index.
int TreeCtrl::GetItemImage(HTREEITEM item) const {
    return item ? item->data(0, kImageRole).toInt() : -1;
}

void TreeCtrl::Expand(HTREEITEM item) {
    if (item)
        item->setExpanded(true);
}

HTREEITEM TreeCtrl::GetChildItem(HTREEITEM item) const {
    if (item)
        return item->childCount() > 0 ? item->child(0) : nullptr;
    QTreeWidget* tree = Control();
    return tree && tree->topLevelItemCount() > 0 ? tree->topLevelItem(0) : nullptr;
}

HTREEITEM TreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
    if (!item)
        return nullptr;
    // A top-level item has a null parent(), so its siblings are counted by the tree below instead.
    // With three children, the one at index 2 gives next = 3, which is not below 3, hence null.
    if (QTreeWidgetItem* parent = item->parent()) {
        const int next = parent->indexOfChild(item) + 1;
        return next < parent->childCount() ? parent->child(next) : nullptr;
    }
    QTreeWidget* tree = Control();
    if (!tree)
        return nullptr;
    const int next = tree->indexOfTopLevelItem(item) + 1;
    return next < tree->topLevelItemCount() ? tree->topLevelItem(next) : nullptr;
}

BOOL TreeCtrl::SelectItem(HTREEITEM item) {
    QTreeWidget* tree = Control();
    if (!tree)
        return FALSE;
    tree->setCurrentItem(item);
    return TRUE;
}

HTREEITEM TreeCtrl::GetSelectedItem() const {
    QTreeWidget* tree = Control();
    return tree ? tree->currentItem() : nullptr;
}

BOOL TreeCtrl::DeleteAllItems() {
    QTreeWidget* tree = Control();
    if (!tree)
        return FALSE;
    // Deletes the items, so handles the owner still holds dangle from here on.
    tree->clear();
    return TRUE;
}

} // namespace vlm::ui
