// SliderCtrl: the trackbar control of the class library over a QSlider. A new control has the
// trackbar's range 0 to 100 and position 0; the position always lies in the range: a position
// outside it is set to the nearer end, and a new range that leaves the position outside moves it to
// that end. Tick marks show every n positions (SetTicFreq) when the control was made with
// TBS_AUTOTICKS. The position change reaches code through the QSlider's valueChanged signal, which
// fires as the thumb moves and on SetPos alike, so texts beside a slider follow it either way.
#pragma once

#include "platform/ui/DataExchange.h"
#include "platform/ui/Window.h"

class QSlider;

namespace vlm::ui {

inline constexpr DWORD TBS_AUTOTICKS = 0x1;
inline constexpr DWORD TBS_VERT = 0x2;

// A trackbar control with the given TBS_ styles, for a dialog template.
QSlider* CreateSliderControl(QWidget* parent, DWORD style = TBS_AUTOTICKS);

class SliderCtrl : public Window {
public:
    void SetRange(int minimum, int maximum);
    int GetRangeMin() const;
    int GetRangeMax() const;
    void SetPos(int position);
    // 0 without a control.
    int GetPos() const;
    void SetTicFreq(int frequency);

protected:
    QSlider* Control() const;
};

// The slider's position: loading sets it (into the range), saving reads it.
void DDX_Slider(DataExchange& dx, int id, int& value);

} // namespace vlm::ui
