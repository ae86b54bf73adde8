// TreeCtrl: the tree view control of the class library over a QTreeWidget. Items are handles
// (HTREEITEM); each carries its text, the index of its image in the tree's image list and a number of
// its owner's (the item data). TVI_ROOT as a parent inserts at the top level.
#pragma once

#include "platform/ui/Window.h"

#include <string>

class QTreeWidget;
class QTreeWidgetItem;

namespace vlm::ui {

class ImageList;

using HTREEITEM = QTreeWidgetItem*;
inline const HTREEITEM TVI_ROOT = nullptr;

// A tree control for a dialog template: one column, no header.
QTreeWidget* CreateTreeControl(QWidget* parent);

class TreeCtrl : public Window {
public:
    // The tree keeps a pointer: list must outlive the control's use of it.
    void SetImageList(const ImageList* list);
    // Appended as parent's last child; null without a control.
    HTREEITEM InsertItem(const std::string& text, int image, HTREEITEM parent = TVI_ROOT);
    void SetItemData(HTREEITEM item, LONG_PTR data);
    LONG_PTR GetItemData(HTREEITEM item) const;
    std::string GetItemText(HTREEITEM item) const;
    int GetItemImage(HTREEITEM item) const;
    void Expand(HTREEITEM item);
    // TVI_ROOT: the first top-level item. Null when there is none.
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    BOOL SelectItem(HTREEITEM item);
    HTREEITEM GetSelectedItem() const;
    // Removes every item; the owner frees what their item data stood for.
    BOOL DeleteAllItems();

protected:
    QTreeWidget* Control() const;

private:
    const ImageList* images_ = nullptr;
};

} // namespace vlm::ui
