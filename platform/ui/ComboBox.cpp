#include "platform/ui/ComboBox.h"

#include "platform/ui/Text.h"

#include <QComboBox>
#include <QVariant>

namespace vlm::ui {

namespace {
constexpr const char* kStyleProperty = "vlmComboStyle";
}

void SetComboStyle(QComboBox* combo, DWORD style) {
    if (combo)
        combo->setProperty(kStyleProperty, static_cast<uint>(style));
}

DWORD ComboStyle(const QComboBox* combo) {
    return combo ? combo->property(kStyleProperty).toUInt() : 0;
}

QComboBox* ComboBox::Control() const {
    return qobject_cast<QComboBox*>(GetWidget());
}

int ComboBox::AddString(std::string_view text) {
    QComboBox* combo = Control();
    if (!combo)
        return CB_ERR;
    const QString item = ToQString(text);
    int index = combo->count();
    if (ComboStyle(combo) & CBS_SORT) {
        index = 0;
        while (index < combo->count() &&
               QString::compare(combo->itemText(index), item, Qt::CaseInsensitive) <= 0)
            ++index;
    }
    combo->insertItem(index, item);
    return index;
}

int ComboBox::GetCount() const {
    return Control() ? Control()->count() : 0;
}

int ComboBox::GetCurSel() const {
    return Control() ? Control()->currentIndex() : CB_ERR;
}

int ComboBox::SetCurSel(int index) {
    QComboBox* combo = Control();
    if (!combo)
        return CB_ERR;
    const bool inside = index >= 0 && index < combo->count();
    combo->setCurrentIndex(inside ? index : -1);
    return inside ? index : CB_ERR;
}

std::string ComboBox::GetLBText(int index) const {
    return Control() ? FromQString(Control()->itemText(index)) : std::string();
}

DWORD_PTR ComboBox::GetItemData(int index) const {
    return Control() ? static_cast<DWORD_PTR>(Control()->itemData(index).toULongLong()) : 0;
}

BOOL ComboBox::SetItemData(int index, DWORD_PTR data) {
    QComboBox* combo = Control();
    if (!combo || index < 0 || index >= combo->count())
        return FALSE;
    combo->setItemData(index, QVariant::fromValue(static_cast<qulonglong>(data)));
    return TRUE;
}

void ComboBox::ResetContent() {
    if (QComboBox* combo = Control())
        combo->clear();
}

} // namespace vlm::ui
