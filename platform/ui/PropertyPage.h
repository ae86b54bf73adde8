// PropertyPage: one page of a PropertySheet. Its window is made the first time the sheet shows it
// (CreateControls, OnInitDialog); a page never shown keeps the members it was given.
#pragma once

#include "platform/ui/Dialog.h"

namespace vlm::ui {

class PropertySheet;

inline constexpr DWORD PSP_HASHELP = 0x20;

class PropertyPage : public Dialog {
public:
    explicit PropertyPage(std::string caption = {});

    // The sheet the page was added to, or null.
    PropertySheet* GetSheet() const { return sheet_; }
    bool IsCreated() const { return GetWidget() != nullptr; }
    // The page header's flags; PSP_HASHELP enables the sheet's Help button while the page is active.
    DWORD& PageFlags() { return pageFlags_; }

    // The page becomes the active one; after the first time it reloads its controls.
    virtual BOOL OnSetActive();
    // The page stops being the active one (another page, OK): saves its controls; FALSE keeps it.
    virtual BOOL OnKillActive();

protected:
    // The sheet closes with OK or Cancel; pages have nothing to end.
    void OnOK() override {}
    void OnCancel() override {}

private:
    friend class PropertySheet;
    void CreatePage(QWidget* container);
    void DestroyPage() { ReleaseWindow(); }

    PropertySheet* sheet_ = nullptr;
    DWORD pageFlags_ = 0;
    bool firstSetActive_ = true;
};

} // namespace vlm::ui
