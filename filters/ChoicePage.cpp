/*
 * Moves a small code between a component's Flags and a drop-down list. KVBConfigureChoice loads
 * Flags into page.value, runs the sheet with the page and hands over a callback that writes the
 * value back. Inside the page OnInitDialog cuts value down to index_, DoDataExchange carries
 * index_ to and from the list, and OnDestroy makes value from it again.
 */
#include "filters/ChoicePage.h"

#include "framework/ui/PropertySheet.h"
#include "framework/ui/Resources.h"
#include "platform/ui/ControlId.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

namespace {
constexpr LONG kCodeBits = 0xF;

constexpr DWORD HelpId(int dialog, int control) {
    return 0x80000000u | (static_cast<DWORD>(dialog) << 16) | static_cast<DWORD>(control);
}
} // namespace

// The entries are copied into strings because the layout's initializer list does not own its array
// beyond the layout's own lifetime. helpPage_ stays a bare pointer, so its text must outlive the
// page.
CKVBChoicePage::CKVBChoicePage(const KVBChoicePageLayout& layout)
    : CKVBPropertyPage("General"), iconId_(layout.iconId), labelId_(layout.labelId), label_(layout.label),
      listId_(layout.listId), entries_(layout.entries.begin(), layout.entries.end()),
      helpPage_(layout.helpPage), helpIds_{static_cast<DWORD>(layout.labelId),
                                           HelpId(layout.dialogId, layout.labelId),
                                           static_cast<DWORD>(layout.listId),
                                           HelpId(layout.dialogId, layout.listId),
                                           0,
                                           0} {}

void CKVBChoicePage::CreateControls(QWidget* window) {
    auto* layout = new QGridLayout(window);
    auto* icon = new QLabel(window);
    icon->setPixmap(KVBResourceIcon(iconId_).pixmap(kKVBPageIconSize, kKVBPageIconSize));
    icon->setFixedSize(kKVBPageIconSize, kKVBPageIconSize);
    vlm::ui::SetControlId(icon, -1);
    layout->addWidget(icon, 0, 0);
    auto* label = new QLabel(QString::fromUtf8(label_.c_str()), window);
    vlm::ui::SetControlId(label, labelId_);
    layout->addWidget(label, 0, 1);
    auto* list = new QComboBox(window);
    for (const std::string& entry : entries_)
        list->addItem(QString::fromUtf8(entry.c_str()));
    vlm::ui::SetControlId(list, listId_);
    layout->addWidget(list, 0, 2);
    layout->setColumnStretch(3, 1);
    layout->setRowStretch(1, 1);
}

BOOL CKVBChoicePage::OnInitDialog() {
    // Set before the base initialisation, which moves index_ into the list through DoDataExchange.
    index_ = value & kCodeBits;
    return CKVBPropertyPage::OnInitDialog();
}

void CKVBChoicePage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_CBIndex(dx, listId_, index_);
}

void CKVBChoicePage::OnDestroy() {
    UpdateData(TRUE);
    // Flags 0x43 opens with entry 3 and comes back as 3. Without a selection index_ is -1, whose
    // low four bits are 15, so a sixteenth entry could not be told from no choice.
    value = index_ & kCodeBits;
    CKVBPropertyPage::OnDestroy();
}

HRESULT KVBConfigureChoice(const char* caption, IKVBComponent* descriptor, LONG* flags,
                           CKVBChoicePage& page) {
    if (!descriptor)
        return S_OK;
    descriptor->get_Flags(&page.value);
    CKVBPropertySheet sheet(caption, flags ? *flags : 0, nullptr, nullptr);
    sheet.AddPage(&page);
    // The callback has to run after the page's window has gone, because page.value takes the new
    // choice only in OnDestroy.
    return KVBRunConfigurationSheet(sheet, flags, [&] { descriptor->put_Flags(page.value); });
}
