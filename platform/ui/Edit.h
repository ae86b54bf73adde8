// Edit and RichEditCtrl: the edit controls of the class library over a line edit and a text edit.
// Each attaches to its control by subclassing it (SubclassDlgItem); the calls do nothing before.
#pragma once

#include "platform/ui/Window.h"

#include <string_view>

class QLineEdit;
class QTextEdit;

namespace vlm::ui {

// Whether the clipboard holds text.
bool ClipboardHasText();

class Edit : public Window {
public:
    // Replaces the selection with text (ANSI); undoable.
    void ReplaceSel(std::string_view text);
    bool CanUndo() const;
    bool HasSelection() const;
    bool HasText() const;
    void Undo();
    void Cut();
    void Copy();
    void Paste();
    void Clear();
    void SelectAll();

protected:
    QLineEdit* Control() const;
};

// The rich edit keeps no text limit of its own: the text is as long as memory allows.
class RichEditCtrl : public Window {
public:
    void ReplaceSel(std::string_view text);
    bool CanUndo() const;
    bool HasSelection() const;
    bool HasText() const;
    void Undo();
    void Cut();
    void Copy();
    // Pastes the clipboard's text without its formatting.
    void PastePlainText();
    // Pastes what the clipboard holds, formatting included.
    void Paste();
    void Clear();
    void SelectAll();

protected:
    QTextEdit* Control() const;
};

} // namespace vlm::ui
