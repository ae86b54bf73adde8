// ToolTipCtrl: the tooltips of a set of tools (controls), shown while it is active.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <string_view>
#include <utility>
#include <vector>

namespace vlm::ui {

class ToolTipCtrl {
public:
    void AddTool(QWidget* tool, std::string_view text);
    void Activate(bool active);
    bool IsActive() const { return active_; }

private:
    void Apply(QWidget* tool, const QString& text) const;

    std::vector<std::pair<QPointer<QWidget>, QString>> tools_;
    bool active_ = false;
};

} // namespace vlm::ui
