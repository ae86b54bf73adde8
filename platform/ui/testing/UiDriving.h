// Driving the dialog stand-ins from tests: a user in front of modal dialogs, menus and help,
// installed for the life of an object, and menus written out as text.
#pragma once

#include "platform/ui/ControlId.h"
#include "platform/ui/HtmlHelp.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Modal.h"
#include "platform/ui/Text.h"

#include <QAbstractButton>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vlm::ui::testing {

class ScopedModalDriver {
public:
    explicit ScopedModalDriver(ModalDriver driver) : previous_(SetModalDriver(std::move(driver))) {}
    ~ScopedModalDriver() { SetModalDriver(std::move(previous_)); }
    ScopedModalDriver(const ScopedModalDriver&) = delete;
    ScopedModalDriver& operator=(const ScopedModalDriver&) = delete;

private:
    ModalDriver previous_;
};

// A menu as lines: "-" a separator, "[Title]" a popup (its items indented below), a command its
// text; " (off)" marks a disabled item and " *" a checked one.
inline void Describe(const PopupMenu& menu, std::vector<std::string>& lines, const std::string& indent = {}) {
    for (const PopupMenu::Item& item : menu.Items()) {
        if (item.flags & MF_SEPARATOR) {
            lines.push_back(indent + "-");
            continue;
        }
        std::string line = indent + (item.popup ? "[" + item.text + "]" : item.text);
        if (item.flags & (MF_GRAYED | MF_DISABLED))
            line += " (off)";
        if (item.flags & MF_CHECKED)
            line += " *";
        lines.push_back(line);
        if (item.popup)
            Describe(*item.popup, lines, indent + "  ");
    }
}
inline std::vector<std::string> Describe(const PopupMenu& menu) {
    std::vector<std::string> lines;
    Describe(menu, lines);
    return lines;
}

// The id of the command reached through the popups titled path.front() ... and the item text
// path.back(); 0 when there is none.
inline UINT CommandAt(const PopupMenu& menu, const std::vector<std::string>& path, std::size_t at = 0) {
    for (const PopupMenu::Item& item : menu.Items()) {
        if (item.text != path[at])
            continue;
        if (at + 1 == path.size() && !item.popup)
            return item.id;
        if (item.popup && at + 1 < path.size())
            if (const UINT id = CommandAt(*item.popup, path, at + 1))
                return id;
    }
    return 0;
}

// Answers every menu with choose (nothing chosen without one) and keeps each menu's description.
class MenuRecorder {
public:
    explicit MenuRecorder(std::function<UINT(const PopupMenu&)> choose = {}) {
        previous_ = SetMenuChooser([this, choose = std::move(choose)](const PopupMenu& menu, QPoint at) {
            menus.push_back(Describe(menu));
            points.push_back(at);
            return choose ? choose(menu) : 0u;
        });
    }
    ~MenuRecorder() { SetMenuChooser(std::move(previous_)); }
    MenuRecorder(const MenuRecorder&) = delete;
    MenuRecorder& operator=(const MenuRecorder&) = delete;

    std::vector<std::vector<std::string>> menus;
    std::vector<QPoint> points;

private:
    MenuChooser previous_;
};

// Keeps every help request, answering each as shown.
class HelpRecorder {
public:
    HelpRecorder() {
        previous_ = SetHelpViewer([this](const HelpRequest& request) {
            requests.push_back(request);
            return true;
        });
    }
    ~HelpRecorder() { SetHelpViewer(std::move(previous_)); }
    HelpRecorder(const HelpRecorder&) = delete;
    HelpRecorder& operator=(const HelpRecorder&) = delete;

    std::vector<HelpRequest> requests;

private:
    HelpViewer previous_;
};

// Clicks the button with control id under root, as the user does; false when there is none or it
// is disabled.
inline bool Click(QWidget* root, int id) {
    auto* button = qobject_cast<QAbstractButton*>(FindControl(root, id));
    if (!button || !button->isEnabled())
        return false;
    button->click();
    return true;
}

} // namespace vlm::ui::testing
