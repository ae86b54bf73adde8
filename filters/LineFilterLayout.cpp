/*
 * Builds the grid shared by the line-filter pages: picture in column 0, controls in columns 1 and
 * 2. Controls and grid are children of the window, so Qt deletes them with it.
 */
#include "filters/LineFilterLayout.h"

#include "filters/DialogWith1Regexp.h"
#include "filters/LineFilterConfigDialog.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {} // namespace

KVBLineFilterLayout::KVBLineFilterLayout(QWidget* window)
    : window_(window), layout_(new QGridLayout(window)) {
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_LINE_FILTER).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    // Spans rows 0 and 1, beside the label and the edit.
    layout_->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
}

void KVBLineFilterLayout::Add(QWidget* control, int id, int row, int col, int colSpan) {
    // The id is how the page later finds the control, for data exchange and for greying.
    vlm::ui::SetControlId(control, id);
    layout_->addWidget(control, row, col, 1, colSpan);
}

void KVBLineFilterLayout::AddSearchBoxes(int row, int wholeStringId) {
    Add(new QCheckBox("Whole String", window_), wholeStringId, row, 1, 2);
    Add(new QCheckBox("Match Case", window_), IDC_KVB_FILTER_MATCH_CASE, row + 1, 1, 2);
    Add(new QCheckBox("Use Wildcards", window_), IDC_KVB_FILTER_USE_WILDCARDS, row + 2, 1, 2);
    Add(new QCheckBox("Use Regular Expressions", window_), IDC_KVB_FILTER_USE_REGEXP, row + 3, 1);
    auto* options = new QPushButton(window_);
    // Both sides take the hinted height, which makes the button square.
    options->setFixedSize(options->sizeHint().height(), options->sizeHint().height());
    Add(options, IDC_KVB_REGEXP_OPTIONS, row + 3, 2);
    layout_->setAlignment(options, Qt::AlignLeft);
    layout_->setColumnStretch(2, 1);
    // With row 2 the boxes fill rows 2 to 5, and the empty row 6 takes the spare height.
    layout_->setRowStretch(row + 4, 1);
}
