/*
 * Remembers each tool with its converted text, so that tips can be switched off by setting empty
 * ones and restored later.
 */
#include "platform/ui/ToolTip.h"

#include "platform/ui/Text.h"

#include <QAction>
#include <QToolButton>

namespace vlm::ui {

void ToolTipCtrl::AddTool(QWidget* tool, std::string_view text) {
    if (!tool)
        return;
    tools_.emplace_back(tool, ToQString(text));
    // Applied at once, so a tool added while tips are off gets an empty tip until Activate(true).
    Apply(tool, tools_.back().second);
}

void ToolTipCtrl::Activate(bool active) {
    active_ = active;
    for (const auto& [tool, text] : tools_)
        Apply(tool, text);
}

void ToolTipCtrl::Apply(QWidget* tool, const QString& text) const {
    // A toolbar's button takes its tooltip from its action, whenever the action changes.
    if (auto* button = qobject_cast<QToolButton*>(tool); button && button->defaultAction())
        button->defaultAction()->setToolTip(active_ ? text : QString());
    else if (tool)
        tool->setToolTip(active_ ? text : QString());
}

} // namespace vlm::ui
