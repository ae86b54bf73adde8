/*
 * Moves single values between a dialog's members and its Qt controls, in the direction the
 * DataExchange object carries. The DDX functions look their control up by id and cast it to the
 * widget types they support; any other widget leaves the value untouched. A number that fails only
 * marks the exchange as failed, so the calls after it in DoDataExchange still run and may already
 * have changed their members.
 */
#include "platform/ui/DataExchange.h"

#include "platform/ui/ControlId.h"
#include "platform/ui/Text.h"
#include "platform/win32/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>

namespace vlm::ui {

QWidget* DataExchange::Control(int id) const {
    return FindControl(dialog_, id);
}

void DDX_Text(DataExchange& dx, int id, std::string& value) {
    QWidget* control = dx.Control(id);
    if (auto* line = qobject_cast<QLineEdit*>(control)) {
        if (dx.Saving())
            value = FromQString(line->text());
        else
            line->setText(ToQString(value));
    } else if (auto* text = qobject_cast<QTextEdit*>(control)) {
        if (dx.Saving())
            value = FromQString(text->toPlainText());
        else
            text->setPlainText(ToQString(value));
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
        if (dx.Saving())
            value = FromQString(plain->toPlainText());
        else
            plain->setPlainText(ToQString(value));
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // In a combo box that is not editable, loading selects the entry with this text and keeps
        // the current selection when there is none.
        if (dx.Saving())
            value = FromQString(combo->currentText());
        else
            combo->setCurrentText(ToQString(value));
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        if (dx.Saving())
            value = FromQString(label->text());
        else
            label->setText(ToQString(value));
    }
}

void DDX_Text(DataExchange& dx, int id, LONG& value) {
    QWidget* control = dx.Control(id);
    if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        // A spin box holds its value within its range. Loading 150 into one limited to 0 to 99
        // shows 99, and the next save writes 99 back.
        if (dx.Saving())
            value = spin->value();
        else
            spin->setValue(value);
    } else if (auto* line = qobject_cast<QLineEdit*>(control)) {
        if (!dx.Saving()) {
            line->setText(QString::number(value));
            return;
        }
        // toInt also refuses empty text and numbers too large for an int. In each of these cases
        // value keeps what it had, because it is assigned only after the check.
        bool ok = false;
        const int number = line->text().trimmed().toInt(&ok);
        if (!ok) {
            MessageBoxA(nullptr, "Please enter an integer.", nullptr, MB_OK | MB_ICONEXCLAMATION);
            // The focus is set after the message box has closed, so the user returns to the field
            // that has to be corrected.
            line->setFocus();
            dx.Fail();
            return;
        }
        value = number;
    }
}

void DDX_CBIndex(DataExchange& dx, int id, int& index) {
    auto* combo = qobject_cast<QComboBox*>(dx.Control(id));
    if (!combo)
        return;
    if (dx.Saving())
        index = combo->currentIndex();
    else
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

void DDX_Check(DataExchange& dx, int id, BOOL& value) {
    auto* check = qobject_cast<QCheckBox*>(dx.Control(id));
    if (!check)
        return;
    if (dx.Saving()) {
        value = static_cast<BOOL>(check->checkState() == Qt::Checked            ? 1
                                  : check->checkState() == Qt::PartiallyChecked ? 2
                                                                                : 0);
        return;
    }
    // Nothing here turns tristate off again, so after a 2 has been loaded the user can still
    // choose the indeterminate state when a later load brings 0 or 1.
    if (value == 2)
        check->setTristate(true);
    check->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

} // namespace vlm::ui
