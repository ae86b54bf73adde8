// ComboBox: the dialog library's combo box over a QComboBox: strings with item data, added in
// order or, with the CBS_SORT style of the control, at their sorted place (ASCII case ignored, as
// the platform compares them).
#pragma once

#include "platform/ui/Window.h"

#include <string>
#include <string_view>

class QComboBox;

namespace vlm::ui {

inline constexpr DWORD CBS_SORT = 0x100;
inline constexpr int CB_ERR = -1;

// The combo box styles that a template gives its control.
void SetComboStyle(QComboBox* combo, DWORD style);
DWORD ComboStyle(const QComboBox* combo);

class ComboBox : public Window {
public:
    // The index of the new string; CB_ERR without a control.
    int AddString(std::string_view text);
    int GetCount() const;
    int GetCurSel() const;
    // The new selection, CB_ERR (and no selection) for an index outside the list.
    int SetCurSel(int index);
    std::string GetLBText(int index) const;
    DWORD_PTR GetItemData(int index) const;
    BOOL SetItemData(int index, DWORD_PTR data);
    void ResetContent();

protected:
    QComboBox* Control() const;
};

} // namespace vlm::ui
