#include "framework/ui/Resources.h"

#include "platform/ui/Command.h"

#include <QApplication>
#include <QStyle>

namespace {
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    const QIcon themed = QIcon::fromTheme(name);
    if (!themed.isNull() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return themed;
    return QApplication::style()->standardIcon(fallback);
}
} // namespace

QIcon KVBVariableButtonIcon() {
    return ThemeIcon("view-list-tree", QStyle::SP_FileDialogListView);
}

vlm::ui::ToolbarImages KVBEditToolbar() {
    using namespace vlm::ui;
    return {
        {ID_EDIT_CUT, ThemeIcon("edit-cut", QStyle::SP_DialogDiscardButton)},
        {ID_EDIT_COPY, ThemeIcon("edit-copy", QStyle::SP_FileIcon)},
        {ID_EDIT_PASTE, ThemeIcon("edit-paste", QStyle::SP_DialogOpenButton)},
        {ID_EDIT_CLEAR, ThemeIcon("edit-delete", QStyle::SP_TrashIcon)},
    };
}
