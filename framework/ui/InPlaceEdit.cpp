/*
 * Implements the editor laid over a grid cell, with its optional side button, once as a template
 * for a plain and a variable-aware line edit. The constructor builds the widgets and Begin applies
 * the key or click that opened the cell; OnEvent then turns keys and focus loss into FinishWith or
 * EndEdit. EndEdit passes the text and the last key to the grid a single time, then schedules the
 * widgets for deletion. The object owns itself: it must be created with new and dies with its line
 * edit.
 */
#include "framework/ui/InPlaceEdit.h"

#include "framework/ui/FileButton.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Text.h"
#include "platform/ui/VirtualKeys.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace {
constexpr int kVariableButtonSize = 18;
// The frame and text margins of a line edit, beside its text.
constexpr int kEditMargins = 8;

Qt::Alignment AlignmentOf(DWORD style) {
    if (style & vlm::ui::ES_RIGHT)
        return Qt::AlignRight | Qt::AlignVCenter;
    if (style & vlm::ui::ES_CENTER)
        return Qt::AlignHCenter | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

QWidget* ClientOf(const vlm::ui::GridCtrl& grid) {
    auto* view = dynamic_cast<QAbstractScrollArea*>(grid.GetWidget());
    return view ? view->viewport() : nullptr;
}
} // namespace

// An editor opened by a mouse click keeps the arrow and page keys for itself unless Ctrl is held;
// one opened by a key ends on them.
template <class Base>
CInPlaceEditImpl<Base>::CInPlaceEditImpl(CKVBGridCtrl& grid, QRect rect, DWORD style, UINT id, int row,
                                         int col, std::string text, UINT firstChar)
    : grid_(grid), row_(row), col_(col), initialText_(std::move(text)),
      exitOnArrows_(firstChar != vlm::ui::VK_LBUTTON), rect_(rect) {
    auto* edit = new QLineEdit(ClientOf(grid));
    vlm::ui::SetControlId(edit, static_cast<int>(id));
    edit->setFrame(true);
    edit->setAlignment(AlignmentOf(style));
    // Whether EndEdit or the destruction of the grid removes the line edit, this object goes with
    // it.
    QObject::connect(edit, &QObject::destroyed, [this] { delete this; });
    this->SubclassWidget(edit);
    // Takes the button's share out of rect_, so it has to run before the line edit gets its
    // geometry.
    CreateButton(rect_, grid.GetItemState(row, col));
    edit->setGeometry(rect_);
    edit->setFont(grid.GetWidget()->font());
    edit->setText(vlm::ui::ToQString(initialText_));
    QObject::connect(edit, &QLineEdit::textEdited, this->ConnectionContext(), [this] { Widen(); });
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
    Begin(firstChar);
}

template <class Base> CInPlaceEditImpl<Base>::~CInPlaceEditImpl() = default;

template <class Base> QWidget* CInPlaceEditImpl<Base>::GetButton() const {
    return button_ ? button_->GetWidget() : nullptr;
}

template <class Base> void CInPlaceEditImpl<Base>::CreateButton(QRect& rect, UINT cellState) {
    QWidget* client = ClientOf(grid_);
    QAbstractButton* button = nullptr;
    if (cellState & KVB_CELL_VARIABLE) {
        auto* variable = new QToolButton(client);
        variable->setIcon(KVBVariableButtonIcon());
        variable->setGeometry(rect.x() + rect.width() - kVariableButtonSize,
                              rect.y() + rect.height() - kVariableButtonSize, kVariableButtonSize,
                              kVariableButtonSize);
        rect.setWidth(rect.width() - kVariableButtonSize);
        buttonKind_ = KVB_CELL_VARIABLE;
        button = variable;
    } else if (cellState & KVB_CELL_FILE) {
        // A cell 20 high and 100 wide gets a button 18 wide and leaves 82 for the text.
        const int width = rect.height() * 9 / 10;
        auto* browse = new QPushButton(" ... ", client);
        browse->setGeometry(rect.x() + rect.width() - width, rect.y(), width, rect.height());
        rect.setWidth(rect.width() - width);
        buttonKind_ = KVB_CELL_FILE;
        button = browse;
    }
    if (!button)
        return;
    vlm::ui::SetControlId(button, IDC_KVB_INPLACE_BUTTON);
    // A click must not take the focus, as losing it would end the edit and remove the button.
    button->setFocusPolicy(Qt::NoFocus);
    button->show();
    button_ = std::make_unique<CFileButton>(*this, buttonKind_);
    button_->SubclassWidget(button);
}

// A click or Return puts the caret at the end and Tab selects the old text. Any other character is
// replayed over the selected text, so typing "x" on "abc" starts with "x", while Backspace is
// replayed at the end and leaves "ab".
template <class Base> void CInPlaceEditImpl<Base>::Begin(UINT firstChar) {
    auto* edit = static_cast<QLineEdit*>(this->GetWidget());
    using namespace vlm::ui;
    if (firstChar == VK_LBUTTON || firstChar == VK_RETURN) {
        edit->end(false);
    } else if (firstChar == VK_BACK) {
        edit->end(false);
        ReplayCharacter(edit, VK_BACK);
    } else if (firstChar == VK_TAB) {
        edit->selectAll();
    } else {
        edit->selectAll();
        ReplayCharacter(edit, firstChar);
    }
}

template <class Base> bool CInPlaceEditImpl<Base>::OnEvent(QEvent* event) {
    using namespace vlm::ui;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override keeps Alt combinations from triggering shortcuts, and the key
        // press that follows is swallowed here.
        if (key->modifiers() & Qt::AltModifier) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::ShortcutOverride)
            break;
        const UINT code = VirtualKeyOf(*key);
        switch (code) {
        case VK_TAB:
        case VK_RETURN:
            FinishWith(code);
            return true;
        case VK_ESCAPE:
            static_cast<QLineEdit*>(this->GetWidget())->setText(ToQString(initialText_));
            FinishWith(code);
            return true;
        case VK_PRIOR:
        case VK_NEXT:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
            if (exitOnArrows_ || (key->modifiers() & Qt::ControlModifier)) {
                FinishWith(code);
                return true;
            }
            break;
        default:
            break;
        }
        break;
    }
    case QEvent::FocusOut: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A context menu or a switch to another window takes the focus only for a while, so
        // editing goes on.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            EndEdit();
        break;
    }
    default:
        break;
    }
    return Base::OnEvent(event);
}

template <class Base> void CInPlaceEditImpl<Base>::FinishWith(UINT key) {
    lastKey_ = key;
    // Moving the focus normally reaches EndEdit through FocusOut, so lastKey_ must be set first;
    // the call below covers the case where no focus change occurs.
    if (QWidget* grid = grid_.GetWidget())
        grid->setFocus(Qt::OtherFocusReason);
    EndEdit();
}

template <class Base> void CInPlaceEditImpl<Base>::EndEdit() {
    if (ended_)
        return;
    // Set before the grid is notified, since its handling may move the focus and come back here.
    ended_ = true;
    auto* edit = static_cast<QLineEdit*>(this->GetWidget());
    if (!edit)
        return;
    vlm::ui::GV_DISPINFO info;
    info.item = {row_, col_, vlm::ui::FromQString(edit->text()), static_cast<LPARAM>(lastKey_)};
    grid_.OnEndInPlaceEdit(info);
    if (QWidget* button = GetButton()) {
        button->hide();
        button->deleteLater();
    }
    edit->hide();
    // Deletion waits for the event loop because this can run inside an event handler of the same
    // widget.
    edit->deleteLater();
}

template <class Base> void CInPlaceEditImpl<Base>::Widen() {
    auto* edit = static_cast<QLineEdit*>(this->GetWidget());
    QWidget* client = ClientOf(grid_);
    if (!edit || !client)
        return;
    QWidget* button = GetButton();
    const int buttonWidth = button ? button->width() : 0;
    const int needed = edit->fontMetrics().horizontalAdvance(edit->text() + "  ") + kEditMargins;
    const int room = client->width() - edit->x() - buttonWidth;
    // The editor grows but never shrinks: at width 80, a need of 120 with room for 100 gives 100,
    // and a need of 60 keeps 80.
    const int width = std::min(std::max(edit->width(), needed), std::max(edit->width(), room));
    if (width == edit->width())
        return;
    edit->resize(width, edit->height());
    if (button)
        button->move(edit->x() + width, button->y());
}

template class CInPlaceEditImpl<vlm::ui::Edit>;
template class CInPlaceEditImpl<CKVBEdit>;

// Ends editing only when a cell editor has the focus; other focused widgets are left alone.
void KVBEndInPlaceEditing() {
    vlm::ui::Window* focused = vlm::ui::Window::FromWidget(QApplication::focusWidget());
    if (auto* variableEdit = dynamic_cast<CInPlaceVariableEdit*>(focused))
        variableEdit->EndEdit();
    else if (auto* edit = dynamic_cast<CInPlaceEdit*>(focused))
        edit->EndEdit();
}
