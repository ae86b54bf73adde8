/*
 * Translates between Qt key events and virtual-key numbers, in one direction by a fixed mapping
 * and in the other by building a key press and delivering it to a widget. Neither function keeps
 * any state.
 */
#include "platform/ui/VirtualKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace vlm::ui {

UINT VirtualKeyOf(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_F2:
        return VK_F2;
    default:
        return 0;
    }
}

void ReplayCharacter(QWidget* target, UINT character) {
    if (!target)
        return;
    // VK_BACK (0x08) lies below VK_SPACE (0x20), so the range test further down would drop it as
    // it drops VK_TAB and VK_RETURN.
    if (character == VK_BACK) {
        QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        // sendEvent delivers before it returns, so the event can live on the stack.
        QCoreApplication::sendEvent(target, &backspace);
    } else if (character >= VK_SPACE && character <= 0xFFFF) {
        // The upper bound keeps this cast from cutting bits off: 0x10041 would otherwise arrive as
        // 0x0041, the letter A.
        const QString text(QChar(static_cast<char16_t>(character)));
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &typed);
    }
}

} // namespace vlm::ui
