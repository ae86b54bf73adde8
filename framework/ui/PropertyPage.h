// CKVBPropertyPage: the base of every configuration page. It binds its members to the descriptor's
// custom properties through its property map (PagePropertyMap.h): the sheet loads the page when it
// adds it and saves it after OK, whether or not the page was ever shown.
//
// Help: the Help button shows the page's topic (GetHelpPage, e.g. "html/PCCaching.htm") from the
// help file vlm.chm in the installation folder (KVBHelpFile); F1 on a control, and a right click on
// a control or on the page where a control lies, show the control's popup help from "context.txt"
// of that file through the page's help id map.
//
// Commands: while a command delegate is set (an edit whose context menu is open), it gets the
// commands below 1280 and from 3328 on first (CommandRouting.h).
#pragma once

#include "framework/layers/ComponentInterface.h"
#include "framework/layers/PagePropertyMap.h"
#include "framework/ui/CoolMenu.h"
#include "platform/ui/PropertyPage.h"

#include <string>
#include <string_view>

// The help file's name joined to the installation folder (the registry value "Path" under the
// product key; the current directory when it is not set), then "::/" and topic when given.
std::string KVBHelpFile(std::string_view topic);

class CKVBPropertyPage : public vlm::ui::PropertyPage {
public:
    explicit CKVBPropertyPage(std::string caption = {});

    // The page's property map, filled with this page's members; null: none.
    virtual const KVBPropertyMapEntry* GetPropertyMap() { return nullptr; }
    virtual void LoadFromComponent(IKVBComponent* descriptor);
    virtual void SaveToComponent(IKVBComponent* descriptor);
    // Pairs {control id, help id} ended by a control id 0; a help id of -1 marks a control without
    // popup help. Null: none.
    virtual const DWORD* GetHelpIdMap() { return nullptr; }
    // The help topic path, or null.
    virtual const char* GetHelpPage() { return nullptr; }

    void SetCommandDelegate(vlm::ui::Window* delegate) { delegate_ = delegate; }
    vlm::ui::Window* GetCommandDelegate() const { return delegate_; }
    CKVBCoolMenu& GetCoolMenu() { return coolMenu_; }
    bool IsMenuHooked() const { return menuHooked_; }

    BOOL OnCmdMsg(UINT id, int code, vlm::ui::CommandState* state) override;

    // Help on a control (F1): FALSE for none (id 0), else whether the popup was shown.
    BOOL OnHelpInfo(QWidget* control);
    // A right click that reached the page: clicked is the control under the point, or null when the
    // point is on the page itself.
    void OnContextMenu(QWidget* clicked, QPoint screenPoint);

protected:
    BOOL OnInitDialog() override;
    bool OnEvent(QEvent* event) override;
    void OnHelp();

private:
    CKVBCoolMenu coolMenu_;
    bool menuHooked_ = false;
    vlm::ui::Window* delegate_ = nullptr;
};
