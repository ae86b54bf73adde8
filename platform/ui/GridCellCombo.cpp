/*
 * Edits a grid cell by laying a combo box over it and handing the resulting text back to the grid.
 * The editor object lives as long as its box, and the cell remembers just the box. The editor
 * knows its cell by row and column, so the text returns through GridCtrl::OnEndInPlaceEdit, which
 * looks the cell up again. A chosen option, an ending key and a lost focus all lead to EndEdit,
 * which reports once.
 */
#include "platform/ui/GridCellCombo.h"

#include "platform/ui/ControlId.h"
#include "platform/ui/GridCtrl.h"
#include "platform/ui/Text.h"
#include "platform/ui/VirtualKeys.h"
#include "platform/ui/Window.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QKeyEvent>

namespace vlm::ui {
namespace grid_cell_combo {

// The combo box over the cell; it deletes itself with its window once editing ended.
class InPlaceList final : public Window, public InPlaceEditor {
public:
    InPlaceList(GridCtrl& grid, const CGridCellCombo& cell, QRect rect, UINT id, int row, int col)
        : grid_(grid), row_(row), col_(col), initialText_(cell.GetText()) {
        // The cell rectangle is in viewport coordinates, so the box has to be a child of the
        // viewport, not of the scroll area around it.
        auto* view = dynamic_cast<QAbstractScrollArea*>(grid.GetWidget());
        auto* box = new QComboBox(view ? view->viewport() : grid.GetWidget());
        SetControlId(box, static_cast<int>(id));
        box->setEditable(cell.GetStyle() != CBS_DROPDOWNLIST);
        for (const std::string& option : cell.GetOptions())
            box->addItem(ToQString(option));
        const int current = box->findText(ToQString(initialText_));
        if (current >= 0)
            box->setCurrentIndex(current);
        else if (box->isEditable())
            box->setEditText(ToQString(initialText_));
        QObject::connect(box, &QObject::destroyed, [this] { delete this; });
        SubclassWidget(box);
        box->setGeometry(rect);
        box->setFont(grid.GetWidget()->font());
        QObject::connect(box, &QComboBox::activated, ConnectionContext(), [this](int) { Finish(0); });
        box->show();
        box->setFocus(Qt::OtherFocusReason);
    }

    void EndEdit() override {
        if (ended_)
            return;
        // Set before the grid is told: the report and the hiding can move the focus, and the
        // FocusOut that follows calls EndEdit again.
        ended_ = true;
        auto* box = static_cast<QComboBox*>(GetWidget());
        if (!box)
            return;
        GV_DISPINFO info;
        info.item = {row_, col_, FromQString(box->currentText()), static_cast<LPARAM>(lastKey_)};
        grid_.OnEndInPlaceEdit(info);
        box->hide();
        // Deletion waits for the event loop because this can run inside the box's own event or
        // signal. The destroyed signal then deletes this object.
        box->deleteLater();
    }

protected:
    bool OnEvent(QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            auto* box = static_cast<QComboBox*>(GetWidget());
            // Opening the option list takes the focus from the box too, and that must not end
            // editing.
            if (box && !box->view()->isVisible())
                EndEdit();
            return false;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Finish(VK_RETURN);
            return true;
        case Qt::Key_Tab:
            Finish(VK_TAB);
            return true;
        case Qt::Key_Escape:
            static_cast<QComboBox*>(GetWidget())->setCurrentText(ToQString(initialText_));
            Finish(VK_ESCAPE);
            return true;
        default:
            return false;
        }
    }

private:
    void Finish(UINT key) {
        // The key is stored first: moving the focus can already run EndEdit through FocusOut, and
        // the report would otherwise carry 0.
        lastKey_ = key;
        if (QWidget* grid = grid_.GetWidget())
            grid->setFocus(Qt::OtherFocusReason);
        EndEdit();
    }

    GridCtrl& grid_;
    int row_;
    int col_;
    std::string initialText_;
    UINT lastKey_ = 0;
    bool ended_ = false;
};

} // namespace grid_cell_combo

const GridCellClass CGridCellCombo::runtimeClass{
    "CGridCellCombo", [] { return std::unique_ptr<GridCellBase>(new CGridCellCombo); }};

BOOL CGridCellCombo::Edit(int row, int col, QRect rect, UINT id, UINT) {
    // A second call while the box is up answers TRUE and makes no second box.
    if (IsEditing() || !GetGrid() || !GetGrid()->GetWidget())
        return IsEditing() ? TRUE : FALSE;
    auto* editor = new grid_cell_combo::InPlaceList(*GetGrid(), *this, rect, id, row, col);
    SetEditWnd(editor->GetWidget());
    return TRUE;
}

} // namespace vlm::ui
