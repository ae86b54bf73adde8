/*
 * Saves a page's controls when it is left and reloads them on every activation but the first,
 * which CreatePage marks by setting firstSetActive_.
 */
#include "platform/ui/PropertyPage.h"

namespace vlm::ui {

PropertyPage::PropertyPage(std::string caption) : Dialog(std::move(caption)) {}

BOOL PropertyPage::OnSetActive() {
    if (firstSetActive_)
        firstSetActive_ = false;
    else
        UpdateData(FALSE);
    return TRUE;
}

BOOL PropertyPage::OnKillActive() {
    return UpdateData(TRUE);
}

void PropertyPage::CreatePage(QWidget* container) {
    firstSetActive_ = true;
    InitWindow(container);
}

} // namespace vlm::ui
