// Reading and setting the controls of a filter or condition page by their resource ids.
#pragma once

#include "platform/ui/ControlId.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QWidget>

template <class T> T* Control(QWidget& window, int id) {
    return qobject_cast<T*>(vlm::ui::FindControl(&window, id));
}

inline bool Checked(QWidget& window, int id) {
    return Control<QAbstractButton>(window, id)->isChecked();
}

inline bool Enabled(QWidget& window, int id) {
    return vlm::ui::FindControl(&window, id)->isEnabled();
}

inline void Select(QWidget& window, int id, int position) {
    Control<QComboBox>(window, id)->setCurrentIndex(position);
}
