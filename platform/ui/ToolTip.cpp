#include "platform/ui/ToolTip.h"

#include "platform/ui/Text.h"

namespace vlm::ui {

void ToolTipCtrl::AddTool(QWidget* tool, std::string_view text) {
    if (!tool)
        return;
    tools_.emplace_back(tool, ToQString(text));
    Apply(tool, tools_.back().second);
}

void ToolTipCtrl::Activate(bool active) {
    active_ = active;
    for (const auto& [tool, text] : tools_)
        Apply(tool, text);
}

void ToolTipCtrl::Apply(QWidget* tool, const QString& text) const {
    if (tool)
        tool->setToolTip(active_ ? text : QString());
}

} // namespace vlm::ui
