// CKVBCoolMenu: the context menu of the configuration pages, the variable dialog and the edit
// controls, over the toolkit's cool menu. Made without owner; hooked to one window once.
#pragma once

#include "platform/ui/CoolMenu.h"
#include "platform/ui/Window.h"

class CKVBCoolMenu final : public vlm::ui::CoolMenu {
public:
    using CoolMenu::HookWindow;
    void HookWindow(vlm::ui::Window& window) { CoolMenu::HookWindow(window.GetWidget()); }
    bool IsHooked() const { return HookedWindow() != nullptr; }
};
