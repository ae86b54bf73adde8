/*
 * Builds the page that edits the Stopper's status and ties it to the stored property. The map
 * returned by GetPropertyMap points at result, and DoDataExchange moves result to and from the
 * list by position.
 */
#include "iterators/StopperConfig.h"

#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

namespace {
// The position in this array is the stored value, so "Failed" is 2; reordering the entries would
// change what saved rules mean.
constexpr const char* kStatuses[] = {"Do not Change a Status", "Succeeded", "Failed"};
} // namespace

const KVBPropertyMapEntry* CKVBStopperConfig::GetPropertyMap() {
    // The entry holds the address of this object's own result, so the map is a member; the empty
    // second entry ends it.
    map_ = {{{"Result", VT_I4, 0, &result}, {}}};
    return map_.data();
}

void CKVBStopperConfig::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(IDI_KVB_STOPPER).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    auto* label = new QLabel("Rule is Exited with a Status:", window);
    vlm::ui::SetControlId(label, IDC_KVB_STOPPER_LABEL);
    layout->addWidget(label, 0, 1);
    auto* statuses = new QComboBox(window);
    for (const char* status : kStatuses)
        statuses->addItem(status);
    vlm::ui::SetControlId(statuses, IDC_KVB_STOPPER_RESULT);
    layout->addWidget(statuses, 1, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(2, 1);
}

void CKVBStopperConfig::DoDataExchange(vlm::ui::DataExchange& dx) {
    // The exchange works on a copy, so a negative index never reaches result.
    int index = static_cast<int>(result);
    vlm::ui::DDX_CBIndex(dx, IDC_KVB_STOPPER_RESULT, index);
    // A value the list does not hold shows as no selection and stays unless an entry is picked.
    if (dx.Saving() && index >= 0)
        result = index;
}
