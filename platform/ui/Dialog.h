// Dialog: a dialog of the class library. Its template is built in code (CreateControls); the object
// lives before and after its window, DoModal creates the window, runs it and destroys it.
//
// Order as on the platform: CreateControls, then OnInitDialog (which loads the members into the
// controls with UpdateData(FALSE)); a click of a button with a control id reaches OnCmdMsg as that
// command; IDOK runs OnOK (save and validate, then EndDialog(IDOK)), IDCANCEL OnCancel; OnDestroy
// runs while the window still exists.
#pragma once

#include "platform/ui/DataExchange.h"
#include "platform/ui/Window.h"
#include "platform/win32/WindowTypes.h"

#include <memory>
#include <string>

namespace vlm::ui {

class DialogWindow;

class Dialog : public Window {
public:
    explicit Dialog(std::string caption = {});
    ~Dialog() override;

    // IDOK or IDCANCEL (what EndDialog was given); IDCANCEL when no window can be made.
    INT_PTR DoModal();
    // Creates the window without running it, hidden; for code that shows it itself.
    bool Create(QWidget* parent = nullptr);
    void EndDialog(int result);
    void DestroyWindow();
    // Saving: controls into members, FALSE when a value does not validate. Loading: the reverse.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    const std::string& GetCaption() const { return caption_; }
    void SetCaption(std::string caption) { caption_ = std::move(caption); }

    BOOL OnCmdMsg(UINT id, int code, CommandState* state) override;

protected:
    // The dialog template: builds the controls, each with its control id, into window.
    virtual void CreateControls(QWidget* window) = 0;
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(DataExchange&) {}
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnDestroy() {}

    // Builds the template into window, attaches to it, routes its buttons' clicks and runs
    // OnInitDialog. For windows that someone else owns (property pages).
    void InitWindow(QWidget* window);
    // OnDestroy, then lets go of the window.
    void ReleaseWindow();

private:
    std::string caption_;
    std::unique_ptr<DialogWindow> window_;
};

} // namespace vlm::ui
