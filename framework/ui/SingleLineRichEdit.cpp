/*
 * Turns a QTextEdit into a one-line field by setting up the widget when it is subclassed and by
 * holding Enter back from the base class's event handling.
 */
#include "framework/ui/SingleLineRichEdit.h"

#include <QKeyEvent>
#include <QTextEdit>

void CKVBSingleLineRichEdit::PreSubclassWindow() {
    CKVBRichEditCtrl::PreSubclassWindow();
    auto* edit = static_cast<QTextEdit*>(GetWidget());
    edit->setLineWrapMode(QTextEdit::NoWrap);
    edit->setTabChangesFocus(true);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height is one font line plus margin and frame at both top and bottom: a line height of
    // 16 with margin 4 and frame 1 gives 16 + 2 * 5 = 26.
    const int margin = static_cast<int>(edit->document()->documentMargin());
    edit->setFixedHeight(edit->fontMetrics().height() + 2 * (margin + edit->frameWidth()));
}

bool CKVBSingleLineRichEdit::OnEvent(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Ignored, the key goes on to the parents, and so to the sheet's default button.
            event->ignore();
            return true;
        }
    }
    return CKVBRichEditCtrl::OnEvent(event);
}
