/*
 * Runs the modal configuration sheet of one component. Pages are filled from the component as they
 * are added and written back once the sheet has closed with OK. A caller builds the sheet, adds
 * its pages and hands it to KVBRunConfigurationSheet, whose shorter overloads forward to the last
 * one with an empty callback and the default flag rule. The window size travels through the
 * registry, from OnDestroy of one sheet to OnInitDialog of the next.
 */
#include "framework/ui/PropertySheet.h"

#include "framework/registration/RegistryAccess.h"
#include "platform/ui/CoolMenu.h"
#include "platform/win32/CodePage.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

CKVBPropertySheet::CKVBPropertySheet(std::string caption, LONG flags, IKVBComponent* descriptor,
                                     IUnknown* context, vlm::ui::Window* parent, UINT firstPage)
    : PropertySheet(std::move(caption), parent, firstPage), editable_((flags & 1) != 0),
      descriptor_(descriptor), context_(context) {
    SheetFlags() |= vlm::ui::PSH_NOAPPLYNOW | vlm::ui::PSH_HASHELP;
    vlm::ui::UseFlatLook();
}

CKVBPropertySheet::~CKVBPropertySheet() {
    // The window must go first: OnDestroy builds the size key from descriptor_, and once this
    // destructor has finished a virtual call would no longer reach this class's override.
    DestroyWindow();
    context_.Reset();
    descriptor_.Reset();
}

void CKVBPropertySheet::AddPage(vlm::ui::PropertyPage* page) {
    if (auto* kvbPage = dynamic_cast<CKVBPropertyPage*>(page); kvbPage && descriptor_) {
        // A second reference keeps the component alive for the whole load.
        const ComPtr<IKVBComponent> held = descriptor_;
        kvbPage->LoadFromComponent(held.Get());
    }
    PropertySheet::AddPage(page);
}

void CKVBPropertySheet::ApplyPages() {
    if (!descriptor_)
        return;
    for (int i = 0; i < GetPageCount(); ++i)
        if (auto* page = dynamic_cast<CKVBPropertyPage*>(GetPage(i)))
            page->SaveToComponent(descriptor_.Get());
}

std::string CKVBPropertySheet::SizeKey() const {
    if (!descriptor_)
        return {};
    vlm::Bstr name;
    descriptor_->get_InternalScriptName(name.ReleaseAndGetAddressOf());
    return std::string(KVB_PRODUCT_KEY) + "\\" + vlm::WideToAnsi(name.View()) + "Dialog";
}

BOOL CKVBPropertySheet::OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) {
    // TRUE marks the command as handled, so the base class never sees the OK and the sheet stays
    // open.
    if (id == IDOK && code == vlm::ui::CN_COMMAND && !editable_)
        return TRUE;
    return PropertySheet::OnCmdMsg(id, code, state);
}

BOOL CKVBPropertySheet::OnInitDialog() {
    QWidget* window = GetWidget();
    if (resizable_) {
        EnableResizing(true);
        LONG width = 0, height = 0;
        const std::string key = SizeKey();
        // Both values must be present and positive; a stored Width of 640 without a Height changes
        // nothing.
        if (!key.empty() && KVBGetUserRegistryLong(key.c_str(), "Width", width) &&
            KVBGetUserRegistryLong(key.c_str(), "Height", height) && width > 0 && height > 0) {
            window->resize(width, height);
            // The difference of the two centres is the new top left corner. On an available area
            // of 1920 by 1040 at the origin, a 400 by 300 window goes to (959, 519) - (199, 149) =
            // (760, 370).
            if (const QScreen* screen =
                    window->screen() ? window->screen() : QGuiApplication::primaryScreen())
                window->move(screen->availableGeometry().center() - window->rect().center());
        }
    }
    if (QWidget* ok = GetDlgItem(IDOK))
        ok->setEnabled(editable_);
    return PropertySheet::OnInitDialog();
}

void CKVBPropertySheet::OnDestroy() {
    const std::string key = SizeKey();
    if (!resizable_ || key.empty())
        return;
    const QSize size = GetWidget()->size();
    KVBSetUserRegistryLong(key.c_str(), "Width", size.width());
    KVBSetUserRegistryLong(key.c_str(), "Height", size.height());
}

HRESULT KVBRunConfigurationSheet(CKVBPropertySheet& sheet, LONG* flags) {
    return KVBRunConfigurationSheet(sheet, flags, [] {});
}

HRESULT KVBRunConfigurationSheet(CKVBPropertySheet& sheet, LONG* flags, const std::function<void()>& apply) {
    return KVBRunConfigurationSheet(sheet, flags, apply, {});
}

HRESULT KVBRunConfigurationSheet(CKVBPropertySheet& sheet, LONG* flags, const std::function<void()>& apply,
                                 KVBSheetFlags rule) {
    // Read before the sheet runs, because *flags is overwritten at the end. With
    // applyOnlyOnExactlyOne, a word of 3 has bit 0 set yet OK applies nothing and the word becomes
    // notApplied; a null flags does not apply either.
    const bool appliable = !rule.applyOnlyOnExactlyOne || (flags && *flags == 1);
    const bool applied = sheet.DoModal() == IDOK && appliable;
    if (applied) {
        apply();
        sheet.ApplyPages();
    }
    if (flags)
        *flags = applied ? 1 : rule.notApplied;
    return S_OK;
}

CKVBPropertySheet* KVBSheetOf(const vlm::ui::PropertyPage& page) {
    return dynamic_cast<CKVBPropertySheet*>(page.GetSheet());
}
