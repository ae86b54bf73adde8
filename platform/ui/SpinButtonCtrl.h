// SpinButtonCtrl: the up-down control of the class library, a pair of arrow buttons that step the
// number in a buddy line edit, as a control made with UDS_SETBUDDYINT | UDS_ARROWKEYS and no
// thousands separator: the Up and Down keys in the buddy step too.
//
// A step reads the buddy's number, moves it into the range, then one step toward the arrow, never
// past the range's end, and writes it back in decimal; a buddy text that is no number steps from
// the control's last position. Text typed into the buddy is left alone until the next step, so a
// number outside the range can stand there. A new control has the range 0 to 100 and position 0.
#pragma once

#include "platform/ui/Window.h"

class QLineEdit;

namespace vlm::ui {

// An up-down control for a dialog template; its buddy is set with SetBuddy once both exist.
QWidget* CreateSpinButtonControl(QWidget* parent);

class SpinButtonCtrl : public Window {
public:
    void SetBuddy(QLineEdit* buddy);
    void SetRange(int lower, int upper);
    int GetRangeMin() const;
    int GetRangeMax() const;
    // The position, put into the range, and the buddy's text with it.
    void SetPos(int position);
    // 0 without a control.
    int GetPos() const;
};

} // namespace vlm::ui
