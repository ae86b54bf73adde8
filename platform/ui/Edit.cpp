/*
 * Passes the class library's edit calls on to Qt's line edit and text edit. Control casts the
 * attached widget anew on each call, so an object that is attached to nothing, or to another kind
 * of widget, answers false to the queries and ignores the commands.
 */
#include "platform/ui/Edit.h"

#include "platform/ui/Text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QTextEdit>

namespace vlm::ui {

bool ClipboardHasText() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasText() && !data->text().isEmpty();
}

QLineEdit* Edit::Control() const {
    return qobject_cast<QLineEdit*>(GetWidget());
}

void Edit::ReplaceSel(std::string_view text) {
    // insert replaces the selection, but the line edit's validator and maximum length still apply,
    // so the text may arrive cut short or not at all.
    if (QLineEdit* line = Control())
        line->insert(ToQString(text));
}

bool Edit::CanUndo() const {
    return Control() && Control()->isUndoAvailable();
}

bool Edit::HasSelection() const {
    return Control() && Control()->hasSelectedText();
}

bool Edit::HasText() const {
    return Control() && !Control()->text().isEmpty();
}

void Edit::Undo() {
    if (QLineEdit* line = Control())
        line->undo();
}

void Edit::Cut() {
    if (QLineEdit* line = Control())
        line->cut();
}

void Edit::Copy() {
    if (QLineEdit* line = Control())
        line->copy();
}

void Edit::Paste() {
    if (QLineEdit* line = Control())
        line->paste();
}

void Edit::Clear() {
    // del removes the selection or, when there is none, the character after the cursor.
    // RichEditCtrl::Clear differs: it removes nothing without a selection.
    if (QLineEdit* line = Control())
        line->del();
}

void Edit::SelectAll() {
    if (QLineEdit* line = Control())
        line->selectAll();
}

QTextEdit* RichEditCtrl::Control() const {
    return qobject_cast<QTextEdit*>(GetWidget());
}

void RichEditCtrl::ReplaceSel(std::string_view text) {
    // textCursor returns a copy, yet edits made through it change the document itself, so the copy
    // need not be set back.
    if (QTextEdit* edit = Control())
        edit->textCursor().insertText(ToQString(text));
}

bool RichEditCtrl::CanUndo() const {
    return Control() && Control()->document()->isUndoAvailable();
}

bool RichEditCtrl::HasSelection() const {
    return Control() && Control()->textCursor().hasSelection();
}

bool RichEditCtrl::HasText() const {
    // isEmpty goes by the document's length, so a lone line break or a picture already counts as
    // text.
    return Control() && !Control()->document()->isEmpty();
}

void RichEditCtrl::Undo() {
    if (QTextEdit* edit = Control())
        edit->undo();
}

void RichEditCtrl::Cut() {
    if (QTextEdit* edit = Control())
        edit->cut();
}

void RichEditCtrl::Copy() {
    if (QTextEdit* edit = Control())
        edit->copy();
}

void RichEditCtrl::PastePlainText() {
    // The clipboard check protects the selection: inserting an empty text would still delete what
    // is selected.
    if (QTextEdit* edit = Control(); edit && ClipboardHasText())
        edit->textCursor().insertText(QGuiApplication::clipboard()->text());
}

void RichEditCtrl::Paste() {
    if (QTextEdit* edit = Control())
        edit->paste();
}

void RichEditCtrl::Clear() {
    if (QTextEdit* edit = Control())
        edit->textCursor().removeSelectedText();
}

void RichEditCtrl::SelectAll() {
    if (QTextEdit* edit = Control())
        edit->selectAll();
}

} // namespace vlm::ui
