/*
 * Builds one settings page whose fields, ids, icon and link come from a layout table, so that
 * several drivers can share the code. Field i of the layout, names[i], edits_[i] and buttons_[i]
 * belong together, and the methods rely on that common index. Field 0 is the input variable and
 * the rest are results. KVBConfigureLocator runs the page in a sheet and renames variable groups
 * from the names before and after editing.
 */
#include "senders/LocatorConfig.h"

#include "framework/layers/DescriptorText.h"
#include "framework/layers/KindInterfaces.h"
#include "framework/persistence/CustomProperty.h"
#include "framework/ui/PropertySheet.h"
#include "framework/ui/Resources.h"
#include "platform/com/ComError.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Text.h"
#include "senders/DriverTimeout.h"
#include "senders/ProgramLink.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <cstring>

namespace locator_config {

// Ids of the controls that only show text, from 1201 on: the ids of the fields and pages
// (LocatorDrivers.h) are all below 1200.
constexpr int kFrameId = 1201;
constexpr int kTimeoutsLabelId = 1202;
constexpr int kShortId = 1203;
constexpr int kLongId = 1204;
constexpr int kLinkId = 1205;
constexpr int kIconId = 1206;
// The label of field i gets 1210 + i, so field 2 has 1212. It stands last so that the labels can
// run upwards without meeting the ids above.
constexpr int kLabelIdBase = 1210;

// The entry is zeroed and at most one character less than the array is copied, so the name stays
// terminated; a longer one is cut.
KVBPropertyMapEntry Entry(const char* name, LONG type, void* member) {
    KVBPropertyMapEntry entry{};
    std::strncpy(entry.name, name, sizeof entry.name - 1);
    entry.type = type;
    entry.member = member;
    return entry;
}

} // namespace locator_config

// names gets one slot per field at once. GetPropertyMap hands out the addresses of these slots, so
// the vector must not be resized while a map is in use.
CKVBLocatorConfigPage::CKVBLocatorConfigPage(const KVBLocatorPageLayout& layout)
    : CKVBVariablePage("General"), names(layout.fields.size()), layout_(layout) {}

// Rebuilds the map on each call, so a pointer from an earlier call no longer holds. The address is
// taken only after the last push_back, since growing the vector may move the entries.
const KVBPropertyMapEntry* CKVBLocatorConfigPage::GetPropertyMap() {
    map_.clear();
    for (std::size_t i = 0; i < layout_.fields.size(); ++i)
        map_.push_back(locator_config::Entry(layout_.fields[i].setting, VT_BSTR, &names[i]));
    map_.push_back(locator_config::Entry("Timeout", VT_I4, &timeout));
    // The zeroed entry ends the list, as the caller receives no count.
    map_.push_back(KVBPropertyMapEntry{});
    return map_.data();
}

// Lists control id and help id in pairs: edit and button of each field, then slider and slider
// text, then two zeros as the end. Three fields give nine pairs, 18 values. The help id carries
// the top bit, the dialog id from bit 16 and the control id below, so control ids must fit in 16
// bits.
const DWORD* CKVBLocatorConfigPage::GetHelpIdMap() {
    const auto helpId = [&](int control) {
        return 0x80000000u | (static_cast<DWORD>(layout_.dialogId) << 16) | static_cast<DWORD>(control);
    };
    helpIds_.clear();
    for (const KVBLocatorPageField& field : layout_.fields)
        for (const int id : {field.editId, field.buttonId})
            helpIds_.insert(helpIds_.end(), {static_cast<DWORD>(id), helpId(id)});
    for (const int id : {layout_.sliderId, layout_.sliderTextId})
        helpIds_.insert(helpIds_.end(), {static_cast<DWORD>(id), helpId(id)});
    helpIds_.insert(helpIds_.end(), {0, 0});
    return helpIds_.data();
}

void CKVBLocatorConfigPage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    // The grid is a parameter because the page nests several grids, each with its own row and
    // column numbers.
    const auto place = [](QGridLayout* grid, QWidget* control, int id, int row, int column) {
        vlm::ui::SetControlId(control, id);
        grid->addWidget(control, row, column);
    };
    // Adds label, edit and button of one field as a row. The parent differs by place: the window
    // for the input, the group box for the results.
    const auto field = [&](QGridLayout* grid, QWidget* parent, std::size_t index, int row) {
        const KVBLocatorPageField& f = layout_.fields[index];
        place(grid, new QLabel(f.label, parent), locator_config::kLabelIdBase + static_cast<int>(index), row,
              0);
        place(grid, new QLineEdit(parent), f.editId, row, 1);
        auto* button = new QPushButton(parent);
        button->setToolTip("Group");
        button->setFixedSize(button->sizeHint().height(), button->sizeHint().height());
        place(grid, button, f.buttonId, row, 2);
    };
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(layout_.iconId).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    vlm::ui::SetControlId(icon, locator_config::kIconId);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);

    auto* input = new QGridLayout;
    // Uses field 0 without a test, so a layout needs at least one field.
    field(input, window, 0, 0);
    input->setColumnStretch(1, 1);
    layout->addLayout(input, 0, 1);

    auto* frame = new QGroupBox("Result Variables", window);
    vlm::ui::SetControlId(frame, locator_config::kFrameId);
    auto* outputs = new QGridLayout(frame);
    // Results start at field 1 but at row 0 of the frame's own grid, hence the minus one.
    for (std::size_t i = 1; i < layout_.fields.size(); ++i)
        field(outputs, frame, i, static_cast<int>(i) - 1);
    outputs->setColumnStretch(1, 1);
    layout->addWidget(frame, 1, 1);

    auto* timeouts = new QGridLayout;
    place(timeouts, new QLabel("Timeouts:", window), locator_config::kTimeoutsLabelId, 0, 0);
    place(timeouts, new QLabel("Short", window), locator_config::kShortId, 0, 1);
    place(timeouts, vlm::ui::CreateSliderControl(window), layout_.sliderId, 0, 2);
    place(timeouts, new QLabel("Long", window), locator_config::kLongId, 0, 3);
    // Shows "30 seconds" for position 1 until OnInitDialog calls ShowTimeout with the real
    // position.
    place(timeouts, new QLabel(vlm::ui::ToQString(KVBDriverTimeoutText(1)), window), layout_.sliderTextId, 0,
          4);
    // Column 2 holds the slider, which thus takes the extra width.
    timeouts->setColumnStretch(2, 1);
    layout->addLayout(timeouts, 2, 1);

    place(layout, KVBProgramLink(window, layout_.homePage), locator_config::kLinkId, 3, 1);
    layout->setColumnStretch(1, 1);
    // Row 4 is empty and takes the spare height, so the controls stay at the top.
    layout->setRowStretch(4, 1);
}

BOOL CKVBLocatorConfigPage::OnInitDialog() {
    CKVBVariablePage::OnInitDialog();
    for (const KVBLocatorPageField& field : layout_.fields) {
        // Held by pointer, so that growing the vectors does not move a wrapper already bound to
        // its control.
        edits_.push_back(std::make_unique<CKVBVariableEdit>());
        edits_.back()->SubclassDlgItem(field.editId, this);
        buttons_.push_back(std::make_unique<CKVBVariableButton>());
        buttons_.back()->SubclassDlgItem(field.buttonId, this);
    }
    slider_.SubclassDlgItem(layout_.sliderId, this);
    slider_.SetTicFreq(1);
    slider_.SetRange(kKVBDriverTimeoutMinPosition, kKVBDriverTimeoutMaxPosition);
    // Worked out before UpdateData, which writes position_ to the slider, and after the range is
    // set, as the slider clamps to it. A limit of 0 gives position 1.
    position_ = KVBDriverTimeoutPosition(timeout);
    UpdateData(FALSE);
    // Connected only after loading, so filling the slider does not trigger the handler. The
    // connection ends with the context object, which matters because the lambda captures this.
    if (auto* slider = qobject_cast<QSlider*>(GetDlgItem(layout_.sliderId)))
        QObject::connect(slider, &QSlider::valueChanged, ConnectionContext(), [this] { ShowTimeout(); });
    // Also rewrites timeout to a whole step: a stored 100000 gives position 3 and becomes 90000.
    ShowTimeout();
    return TRUE;
}

void CKVBLocatorConfigPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    for (std::size_t i = 0; i < layout_.fields.size(); ++i)
        vlm::ui::DDX_Text(dx, layout_.fields[i].editId, names[i]);
    vlm::ui::DDX_Slider(dx, layout_.sliderId, position_);
    // position_ is current only after the exchange above and only when saving; on loading, timeout
    // keeps its value.
    if (dx.Saving())
        timeout = position_ * kKVBDriverTimeoutStep;
}

void CKVBLocatorConfigPage::ShowTimeout() {
    // Takes the live slider position, because position_ is refreshed only by a saving UpdateData.
    const int position = slider_.GetPos();
    timeout = position * kKVBDriverTimeoutStep;
    if (auto* text = qobject_cast<QLabel*>(GetDlgItem(layout_.sliderTextId)))
        text->setText(vlm::ui::ToQString(KVBDriverTimeoutText(position)));
}

BOOL CKVBLocatorConfigPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (code == vlm::ui::CN_COMMAND) {
        for (std::size_t i = 0; i < layout_.fields.size(); ++i) {
            if (static_cast<UINT>(layout_.fields[i].buttonId) == id) {
                // Saves the fields first, so that names[i] holds what is typed now when the menu
                // is opened for it.
                UpdateData(TRUE);
                ShowVariableGroupMenu(layout_.fields[i].editId, layout_.fields[i].buttonId, names[i]);
                return TRUE;
            }
        }
    }
    // Reached by other codes and by ids that belong to no field's button.
    return CKVBVariablePage::OnCmdMsg(id, code, state);
}

HRESULT KVBConfigureLocator(const KVBLocatorPageLayout& layout, const char* title, IKVBComponent* descriptor,
                            IKVBVariableSupport& variables, IUnknown* context, LONG* flags) {
    return vlm::InterfaceCall({u"Locator", IKVBProcessor::iid}, [&] {
        CKVBPropertySheet sheet(title, flags ? *flags : 0, descriptor, context);
        CKVBLocatorConfigPage page(layout);
        page.PageFlags() |= vlm::ui::PSP_HASHELP;
        sheet.AddPage(&page);
        // The names as they stand once the page is added and before anyone can edit them. A copy
        // is needed because page.names is overwritten when the fields are saved.
        const std::vector<std::string> stored = page.names;
        return KVBRunConfigurationSheet(sheet, flags, [&] {
            // Old and new names are matched by index. The callback only renames groups; the names
            // themselves are tied to their settings through the property map. A name without a
            // known group passes null.
            for (std::size_t i = 0; i < layout.fields.size(); ++i) {
                const std::string* group = page.FindVariableGroup(page.names[i]);
                variables.RenameVariableGroup(stored[i].c_str(), page.names[i].c_str(),
                                              group ? group->c_str() : nullptr);
            }
        });
    });
}
