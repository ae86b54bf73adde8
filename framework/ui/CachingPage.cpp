/*
 * Shows two check boxes for the object cache and ties them to two fields, which the property map
 * also exposes by name. The session box is usable only while caching is enabled, a state worked
 * out when the dialog opens and again whenever the enable box sends a command.
 */
#include "framework/ui/CachingPage.h"

#include "platform/ui/ControlId.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

CKVBCachingPage::CKVBCachingPage() : CKVBPropertyPage("Caching") {}

const KVBPropertyMapEntry* CKVBCachingPage::GetPropertyMap() {
    // The entries point at this page's own fields, so the map must not outlive the page.
    map_ = {{
        {"CacheEnable", VT_BOOL, 0, &cacheEnable},
        {"CacheSession", VT_BOOL, 0, &cacheSession},
        {},
    }};
    return map_.data();
}

void CKVBCachingPage::CreateControls(QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    auto* group = new QGroupBox("Object Cache", window);
    auto* boxes = new QVBoxLayout(group);
    auto* enable = new QCheckBox("Enable Caching", group);
    vlm::ui::SetControlId(enable, IDC_KVB_CACHE_ENABLE);
    auto* session = new QCheckBox("Enable Session Cache", group);
    vlm::ui::SetControlId(session, IDC_KVB_CACHE_SESSION);
    boxes->addWidget(enable);
    boxes->addWidget(session);
    layout->addWidget(group);
    layout->addStretch(1);
}

void CKVBCachingPage::DoDataExchange(vlm::ui::DataExchange& dx) {
    vlm::ui::DDX_Check(dx, IDC_KVB_CACHE_ENABLE, cacheEnable);
    vlm::ui::DDX_Check(dx, IDC_KVB_CACHE_SESSION, cacheSession);
}

BOOL CKVBCachingPage::OnInitDialog() {
    CKVBPropertyPage::OnInitDialog();
    UpdateData(TRUE);
    EnableSessionBox();
    return TRUE;
}

BOOL CKVBCachingPage::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    if (id == IDC_KVB_CACHE_ENABLE && code == vlm::ui::CN_COMMAND) {
        // Brings cacheEnable up to date first, because EnableSessionBox decides from the field and
        // not from the box.
        UpdateData(TRUE);
        EnableSessionBox();
        return TRUE;
    }
    return CKVBPropertyPage::OnCmdMsg(id, code, state);
}

void CKVBCachingPage::EnableSessionBox() {
    // Disabling a Qt check box leaves its tick alone, so cacheSession can stay set while caching
    // is off.
    if (QWidget* session = GetDlgItem(IDC_KVB_CACHE_SESSION))
        session->setEnabled(cacheEnable != FALSE);
}
