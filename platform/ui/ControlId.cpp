/*
 * Keeps a control's id as a dynamic Qt property on the widget itself. A widget that lacks the
 * property reads as 0, so 0 means "no id" both in the search down from a root and in the walk up
 * through the parents.
 */
#include "platform/ui/ControlId.h"

#include <QVariant>
#include <QWidget>

namespace vlm::ui {

namespace {
constexpr const char* kProperty = "vlmControlId";
}

void SetControlId(QWidget* control, int id) {
    if (control)
        control->setProperty(kProperty, id);
}

int ControlId(const QWidget* control) {
    return control ? control->property(kProperty).toInt() : 0;
}

QWidget* FindControl(const QWidget* root, int id) {
    if (!root || id == 0)
        return nullptr;
    for (QWidget* child : root->findChildren<QWidget*>())
        if (ControlId(child) == id)
            return child;
    return nullptr;
}

QWidget* ControlAt(QWidget* widget, const QWidget* root) {
    for (; widget && widget != root; widget = widget->parentWidget())
        if (ControlId(widget) != 0)
            return widget;
    return nullptr;
}

} // namespace vlm::ui
