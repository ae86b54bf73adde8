/*
 * Builds the controls of a modifier page out of Qt widgets and layouts. KVBModifierPageColumn sets
 * the picture at the left and returns the column beside it; the other two functions append a group
 * or the source row to such a column, in the order they are called. SetControlId gives the
 * controls the ids by which CKVBModifierPage later finds them and binds them to its fields.
 */
#include "iterators/ModifierPageLayout.h"

#include "framework/ui/Resources.h"
#include "parsers/SourceList.h"
#include "platform/ui/ControlId.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {} // namespace

QGridLayout* KVBAddModifierGroup(QWidget* window, QBoxLayout* column, const KVBModifierGroup& group,
                                 int stretch) {
    auto* box = new QGroupBox(group.title, window);
    vlm::ui::SetControlId(box, group.groupId);
    auto* grid = new QGridLayout(box);
    auto* list = new QComboBox(box);
    for (const char* item : group.items)
        list->addItem(item);
    vlm::ui::SetControlId(list, group.listId);
    grid->addWidget(list, 0, 0, 1, 2);
    auto* text = new QTextEdit(box);
    // The texts share what height the page has; their own wish (a large editor) would stretch the sheet.
    text->setMinimumHeight(list->sizeHint().height() * 2);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    vlm::ui::SetControlId(text, group.textId);
    grid->addWidget(text, 1, 0, 1, 2);
    // Only the text's row stretches, so spare height goes to the edit while the list and the check
    // boxes keep theirs.
    grid->setRowStretch(1, 1);
    int at = 0;
    for (const KVBModifierCheck& check : group.checks) {
        auto* row = new QHBoxLayout;
        auto* control = new QCheckBox(check.text, box);
        vlm::ui::SetControlId(control, check.id);
        row->addWidget(control);
        if (group.optionsId && check.id == group.optionsBesideId) {
            auto* options = new QPushButton(box);
            // The height is used for both sides, which makes the button square.
            options->setFixedSize(options->sizeHint().height(), options->sizeHint().height());
            vlm::ui::SetControlId(options, group.optionsId);
            row->addWidget(options);
        }
        row->addStretch(1);
        // Rows 0 and 1 hold the list and the text, so the boxes start at row 2 and alternate
        // between two columns: the third box has at 2 and lands in row 3, column 0.
        grid->addLayout(row, 2 + at / 2, at % 2);
        ++at;
    }
    column->addWidget(box, stretch);
    return grid;
}

QBoxLayout* KVBModifierPageColumn(QWidget* window, int iconId) {
    auto* page = new QHBoxLayout(window);
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(iconId).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    page->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    page->addLayout(column, 1);
    return column;
}

void KVBAddSourceRow(QWidget* window, QBoxLayout* column, int nameId) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel("Source:", window);
    vlm::ui::SetControlId(label, IDC_KVB_SOURCE_LABEL);
    row->addWidget(label);
    auto* list = new QComboBox(window);
    KVBFillSourceList(*list);
    vlm::ui::SetControlId(list, IDC_KVB_SOURCE_LIST);
    row->addWidget(list);
    auto* field = new QTextEdit(window);
    // One list's height, no scroll bar and no wrapping give this multi-line widget the look of a
    // single-line field.
    field->setFixedHeight(list->sizeHint().height());
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setLineWrapMode(QTextEdit::NoWrap);
    vlm::ui::SetControlId(field, nameId);
    row->addWidget(field, 1);
    column->addLayout(row);
}
