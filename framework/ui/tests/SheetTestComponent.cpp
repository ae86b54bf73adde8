/*
 * Implements a small processor and its settings page, which the sheet tests use as a subject. The
 * processor fills its descriptor with known properties, and Configure shows them on two pages. On
 * the settings page a value passes through two links: the property map ties a descriptor property
 * to a field, and the data exchange ties that field to a control. A new setting therefore needs an
 * entry in both, a control with an id, and a field.
 */
#include "framework/ui/tests/SheetTestComponent.h"

#include "platform/com/VariantHolder.h"
#include "platform/ui/ControlId.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

// The entries hold the addresses of this page's own fields, so the map is filled per object and
// kept in a member, which keeps the returned pointer valid as long as the page lives. The empty
// entry marks the end.
const KVBPropertyMapEntry* CKVBSheetTestPage::GetPropertyMap() {
    map_ = {{
        {"Count", VT_I4, 0, &count},
        {"Title", VT_BSTR, 0, &title},
        {"Active", VT_BOOL, 0, &active},
        {},
    }};
    return map_.data();
}

// Pairs of control id and help id, closed by a pair of zeros. The value -1 marks a control that is
// known but has no help text.
const DWORD* CKVBSheetTestPage::GetHelpIdMap() {
    static constexpr DWORD map[] = {
        IDC_TEST_TITLE, 5001, IDC_TEST_ACTIVE, 5002, IDC_TEST_NOTE, static_cast<DWORD>(-1), 0, 0};
    return map;
}

void CKVBSheetTestPage::CreateControls(QWidget* window) {
    auto* form = new QFormLayout(window);
    auto* count = new QSpinBox(window);
    count->setRange(-1000, 1000);
    // The ids are how the data exchange and the help map find these widgets, so each control gets
    // its id as it is made.
    vlm::ui::SetControlId(count, IDC_TEST_COUNT);
    auto* title = new QLineEdit(window);
    vlm::ui::SetControlId(title, IDC_TEST_TITLE);
    auto* active = new QCheckBox("Active", window);
    vlm::ui::SetControlId(active, IDC_TEST_ACTIVE);
    auto* note = new QLabel("A note without help", window);
    vlm::ui::SetControlId(note, IDC_TEST_NOTE);
    form->addRow("Count:", count);
    form->addRow("Title:", title);
    form->addRow(active);
    form->addRow(note);
}

void CKVBSheetTestPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Text(dx, IDC_TEST_COUNT, count);
    vlm::ui::DDX_Text(dx, IDC_TEST_TITLE, title);
    vlm::ui::DDX_Check(dx, IDC_TEST_ACTIVE, active);
}

HRESULT CKVBSheetTestProcessor::SetupDescriptor(IKVBComponent* descriptor) {
    const HRESULT hr =
        KVBSetDescriptorDefaults(descriptor, "Sheet Test", "SheetTest", KVBCategoryProcessors, 0, 0);
    ComPtr<IKVBPropertyArray> properties;
    descriptor->get_CustomProperties(properties.ReleaseAndGetAddressOf());
    const auto put = [&](const char16_t* name, const vlm::Variant& value) {
        properties->put_ItemByName(vlm::Bstr(name).Get(), *value);
    };
    // The first three names must match those in the page's property map.
    put(u"Count", vlm::Variant(7));
    put(u"Title", vlm::Variant(u"first"));
    put(u"Active", vlm::Variant(1));
    put(u"CacheEnable", vlm::Variant(0));
    put(u"CacheSession", vlm::Variant(1));
    return hr;
}

HRESULT CKVBSheetTestProcessor::Configure(IUnknown* context, LONG* flags) {
    // Null flags count as 0. The sheet is given the addresses of two local pages, so it has to run
    // to its end inside this call.
    CKVBPropertySheet sheet("Sheet Test", flags ? *flags : 0, Descriptor(), context);
    sheet.SetResizable(TRUE);
    CKVBSheetTestPage settings;
    CKVBCachingPage caching;
    // The order of adding is the order of the pages, and so the number in their snapshot names.
    sheet.AddPage(&settings);
    sheet.AddPage(&caching);
    return KVBRunConfigurationSheet(sheet, flags);
}
