// Control ids: every control a dialog names carries its id, so code and tests find it as the dialog
// library finds a control of a dialog template.
#pragma once

class QWidget;

namespace vlm::ui {

void SetControlId(QWidget* control, int id);
// 0 for a widget without an id.
int ControlId(const QWidget* control);
// The first widget under root (root excluded) that carries id, or null.
QWidget* FindControl(const QWidget* root, int id);
// The widget's own id, else that of the nearest ancestor below root that has one; null when none.
QWidget* ControlAt(QWidget* widget, const QWidget* root);

} // namespace vlm::ui
