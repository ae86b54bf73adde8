#include "platform/ui/CheckListBox.h"

#include "platform/ui/Text.h"

#include <QListWidget>

namespace vlm::ui {

namespace {
constexpr char kSortedProperty[] = "vlmSorted";
} // namespace

QListWidget* CreateCheckListControl(QWidget* parent, DWORD style) {
    auto* list = new QListWidget(parent);
    list->setProperty(kSortedProperty, (style & LBS_SORT) != 0);
    return list;
}

QListWidget* CheckListBox::Control() const {
    return qobject_cast<QListWidget*>(GetWidget());
}

int CheckListBox::AddString(const std::string& text) {
    QListWidget* list = Control();
    if (!list)
        return -1;
    const QString label = ToQString(text);
    int at = list->count();
    if (list->property(kSortedProperty).toBool()) {
        at = 0;
        while (at < list->count() &&
               QString::compare(list->item(at)->text(), label, Qt::CaseInsensitive) <= 0)
            ++at;
    }
    auto* item = new QListWidgetItem(label);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    list->insertItem(at, item);
    return at;
}

int CheckListBox::GetCount() const {
    return Control() ? Control()->count() : 0;
}

std::string CheckListBox::GetText(int index) const {
    const QListWidgetItem* item = Control() ? Control()->item(index) : nullptr;
    return item ? FromQString(item->text()) : std::string();
}

int CheckListBox::GetCheck(int index) const {
    const QListWidgetItem* item = Control() ? Control()->item(index) : nullptr;
    return item && item->checkState() == Qt::Checked ? 1 : 0;
}

void CheckListBox::SetCheck(int index, int check) {
    if (QListWidgetItem* item = Control() ? Control()->item(index) : nullptr)
        item->setCheckState(check ? Qt::Checked : Qt::Unchecked);
}

} // namespace vlm::ui
