/*
 * Cleans up the text of a line edit when the focus leaves it; the text is written back only if the
 * filter changed it.
 */
#include "framework/ui/VariableEdit.h"

#include "platform/ui/Text.h"

#include <QEvent>
#include <QLineEdit>

std::string KVBVariableIdentifier(std::string_view text) {
    std::string name;
    for (const char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
            name += c;
    // For example "my var-1" becomes "myvar1" and "%%" becomes "InvalidVariable", while an empty
    // text stays empty.
    if (name.empty() && !text.empty())
        return "InvalidVariable";
    return name;
}

bool CKVBVariableEdit::OnEvent(QEvent* event) {
    if (event->type() == QEvent::FocusOut)
        if (auto* edit = qobject_cast<QLineEdit*>(GetWidget())) {
            const std::string text = vlm::ui::FromQString(edit->text());
            const std::string name = KVBVariableIdentifier(text);
            if (name != text)
                edit->setText(vlm::ui::ToQString(name));
        }
    return false;
}
