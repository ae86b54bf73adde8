// PropertySheet: a tabbed dialog of PropertyPage objects with OK, Cancel, Apply (unless
// PSH_NOAPPLYNOW) and Help (with PSH_HASHELP) buttons, ids IDOK, IDCANCEL, ID_APPLY_NOW and IDHELP.
//
// Pages are created when first shown; leaving a page runs its OnKillActive, and a page that answers
// FALSE stays. OK asks the active page's OnKillActive, then runs every created page's OnOK and ends
// the sheet with IDOK; Cancel runs their OnCancel and ends it with IDCANCEL. Help sends ID_HELP to
// the active page, whose PSP_HASHELP flag enables the button. Apply stays disabled: no page marks
// itself modified here.
//
// A sheet that is not resizable grows to a larger page when that page is first shown.
// The sheet is not resizable unless EnableResizing(true) is called while it is created (in
// OnInitDialog): then it has a size grip and a maximize button, and the pages' layouts follow.
#pragma once

#include "platform/ui/PropertyPage.h"

#include <memory>
#include <string>
#include <vector>

class QTabWidget;

namespace vlm::ui {

inline constexpr DWORD PSH_NOAPPLYNOW = 0x80;
inline constexpr DWORD PSH_HASHELP = 0x200;
inline constexpr int AFX_IDC_TAB_CONTROL = 0x3020;

class PropertySheet : public Window {
public:
    PropertySheet(std::string caption, Window* parent = nullptr, UINT selectPage = 0);
    ~PropertySheet() override;

    void AddPage(PropertyPage* page);
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    PropertyPage* GetPage(int index) const;
    int GetActiveIndex() const { return active_; }
    PropertyPage* GetActivePage() const { return GetPage(active_); }
    bool SetActivePage(int index);

    // IDOK or IDCANCEL; IDCANCEL when no window can be made.
    INT_PTR DoModal();
    // Creates the window, hidden, without running it.
    bool Create();
    void EndDialog(int result);
    void DestroyWindow();

    // The sheet header's flags (PSH_...), read when the window is created.
    DWORD& SheetFlags() { return sheetFlags_; }
    const std::string& GetCaption() const { return caption_; }
    void EnableResizing(bool resizable);

    BOOL OnCmdMsg(UINT id, int code, CommandState* state) override;

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    // Runs while the window and its pages still exist.
    virtual void OnDestroy() {}

private:
    void BuildWindow();
    void OnTabChanged(int index);
    void ActivatePage(int index);
    void GrowToPage(QWidget* container);
    void OnOK();
    void OnCancel();

    std::string caption_;
    Window* parent_;
    UINT selectPage_;
    DWORD sheetFlags_ = 0;
    bool resizable_ = false;
    std::vector<PropertyPage*> pages_;
    int active_ = -1;
    std::unique_ptr<class DialogWindow> window_;
    QTabWidget* tabs_ = nullptr;
};

} // namespace vlm::ui
