// CheckListBox: the toolkit's check list box over a QListWidget: a list whose every item carries a
// check box. A sorted list (the LBS_SORT style) keeps its items in case-blind order as they are
// added; an unsorted one in the order they came.
#pragma once

#include "platform/ui/Window.h"

#include <string>

class QListWidget;

namespace vlm::ui {

inline constexpr DWORD LBS_SORT = 0x2;

// A check list control with the given LBS_ styles, for a dialog template.
QListWidget* CreateCheckListControl(QWidget* parent, DWORD style = LBS_SORT);

class CheckListBox : public Window {
public:
    // The new item's index; -1 without a control.
    int AddString(const std::string& text);
    int GetCount() const;
    // ANSI text; empty for an index outside the list.
    std::string GetText(int index) const;
    // 1 checked, 0 clear (also outside the list).
    int GetCheck(int index) const;
    void SetCheck(int index, int check);

protected:
    QListWidget* Control() const;
};

} // namespace vlm::ui
