// What the folder dialog tests share: the dialog's tree as lines and an item found by its text.
#pragma once

#include <QTreeWidget>

#include <string>
#include <vector>

namespace folder_tree {

// item and its children as lines: two blanks per level, the text and the picture; "*" marks selected.
inline void Describe(const QTreeWidgetItem* item, const QTreeWidgetItem* selected,
                     std::vector<std::string>& lines, const std::string& indent) {
    lines.push_back(indent + item->text(0).toStdString() + " [" +
                    item->data(0, Qt::UserRole + 1).toString().toStdString() + "]" +
                    (item == selected ? " *" : ""));
    for (int i = 0; i < item->childCount(); ++i)
        Describe(item->child(i), selected, lines, indent + "  ");
}

// Every top-level item of tree as Describe gives it, the current item marked.
inline std::vector<std::string> DescribeTree(const QTreeWidget& tree) {
    std::vector<std::string> lines;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        Describe(tree.topLevelItem(i), tree.currentItem(), lines, "");
    return lines;
}

// The first item at any depth whose text is name, or null.
inline QTreeWidgetItem* ItemNamed(const QTreeWidget& tree, const QString& name) {
    const QList<QTreeWidgetItem*> found = tree.findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
}

} // namespace folder_tree
