/*
 * Supplies the icons, toolbar descriptions and command texts that pages look up by numeric id.
 * Images come from two sources: the desktop icon theme, with a standard icon of the widget style
 * as fallback, or small pictures painted at run time. Nothing is cached, so each call builds its
 * icons again. An id without an entry gives a generic icon, an empty toolbar or an empty text, not
 * an error.
 */
#include "framework/ui/Resources.h"

#include "platform/ui/Command.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

namespace {
// The fallback needs the widget style, which exists only under a QApplication. Without one the
// themed icon is returned even when it is null.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    const QIcon themed = QIcon::fromTheme(name);
    if (!themed.isNull() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return themed;
    return QApplication::style()->standardIcon(fallback);
}

enum class GridImage { Add, Delete, Up, Down };

// The 16 by 15 images of the grid toolbars, drawn: a green plus, a red cross, blue arrows.
QIcon GridToolbarImage(GridImage image) {
    QPixmap pixmap(16, 15);
    // A new pixmap has undefined content, so it is cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (image) {
    case GridImage::Add:
        // Both strokes are 11 long and cross at (8, 7.5), the middle of the 16 by 15 image; flat
        // caps keep them from growing past their end points.
        painter.setPen(QPen(QColor(0, 128, 0), 3, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(8, 2), QPointF(8, 13));
        painter.drawLine(QPointF(2.5, 7.5), QPointF(13.5, 7.5));
        break;
    case GridImage::Delete:
        painter.setPen(QPen(QColor(192, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(4, 3.5), QPointF(12, 11.5));
        painter.drawLine(QPointF(12, 3.5), QPointF(4, 11.5));
        break;
    case GridImage::Up:
    case GridImage::Down: {
        // Down is Up mirrored about the middle height of 7.5, so each pair of y values adds up to
        // 15: the tip at 2 becomes 13 and the shoulders at 9 become 6.
        const bool up = image == GridImage::Up;
        QPainterPath arrow;
        arrow.moveTo(8, up ? 2 : 13);
        arrow.lineTo(14, up ? 9 : 6);
        arrow.lineTo(10, up ? 9 : 6);
        arrow.lineTo(10, up ? 13 : 2);
        arrow.lineTo(6, up ? 13 : 2);
        arrow.lineTo(6, up ? 9 : 6);
        arrow.lineTo(2, up ? 9 : 6);
        arrow.closeSubpath();
        painter.fillPath(arrow, QColor(0, 64, 160));
        break;
    }
    }
    return QIcon(pixmap);
}

// Icon 219, the filters' picture: a funnel.
QIcon FilterImage() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath funnel;
    // The outline is symmetric about x = 16: a mouth 26 wide narrows to a spout 5 wide, whose
    // lower end is cut at a slant from 28 to 25.
    funnel.moveTo(3, 5);
    funnel.lineTo(29, 5);
    funnel.lineTo(18.5, 17);
    funnel.lineTo(18.5, 28);
    funnel.lineTo(13.5, 25);
    funnel.lineTo(13.5, 17);
    funnel.closeSubpath();
    painter.fillPath(funnel, QColor(0, 96, 176));
    return QIcon(pixmap);
}

// Icon 1281, the regular-expression options: ".*".
QIcon RegexpOptionsImage() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setBold(true);
    // A size in pixels, not points, keeps the text within the 16 pixel image whatever the screen
    // resolution.
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor(128, 0, 0));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, ".*");
    return QIcon(pixmap);
}
} // namespace

QIcon KVBResourceIcon(int id) {
    // Cases 219 and 1281 are painted here; the others depend on the theme and style in use, so
    // their look varies between desktops.
    switch (id) {
    case 229:
        return ThemeIcon("dialog-warning", QStyle::SP_MessageBoxWarning);
    case 231:
        return ThemeIcon("text-x-generic", QStyle::SP_FileDialogDetailedView);
    case 219:
        return FilterImage();
    case 1281:
        return RegexpOptionsImage();
    default:
        return ThemeIcon("dialog-information", QStyle::SP_MessageBoxInformation);
    }
}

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

vlm::ui::ToolbarResource KVBGridToolbar(int resource) {
    // The two toolbars share their images and differ only in command ids, which lets a command
    // handler tell two grids apart: Add is 7504 from toolbar 7512 and 7505 from 7513.
    const bool second = resource == IDR_KVB_GRID_TOOLBAR2;
    if (!second && resource != IDR_KVB_GRID_TOOLBAR)
        return {};
    vlm::ui::ToolbarResource toolbar;
    // This is the order of the buttons; it differs from the numeric order of the ids, where Delete
    // comes last.
    toolbar.buttons = {
        {second ? ID_KVB_GRID_ADD2 : ID_KVB_GRID_ADD, GridToolbarImage(GridImage::Add)},
        {second ? ID_KVB_GRID_DELETE2 : ID_KVB_GRID_DELETE, GridToolbarImage(GridImage::Delete)},
        {second ? ID_KVB_GRID_MOVE_UP2 : ID_KVB_GRID_MOVE_UP, GridToolbarImage(GridImage::Up)},
        {second ? ID_KVB_GRID_MOVE_DOWN2 : ID_KVB_GRID_MOVE_DOWN, GridToolbarImage(GridImage::Down)},
    };
    return toolbar;
}

const char* KVBGridCommandText(UINT id) {
    // Both grids' ids share one text. The result is a string literal, never null, and the caller
    // must not free it.
    switch (id) {
    case ID_KVB_GRID_ADD:
    case ID_KVB_GRID_ADD2:
        return "Add";
    case ID_KVB_GRID_DELETE:
    case ID_KVB_GRID_DELETE2:
        return "Delete";
    case ID_KVB_GRID_MOVE_UP:
    case ID_KVB_GRID_MOVE_UP2:
        return "Move Up";
    case ID_KVB_GRID_MOVE_DOWN:
    case ID_KVB_GRID_MOVE_DOWN2:
        return "Move Down";
    default:
        return "";
    }
}
