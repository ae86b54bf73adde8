/*
 * Drives a QSlider that is looked up from the attached widget on each call. Without one, setters
 * do nothing and getters return 0. Positions set here are clamped to the slider's current range,
 * so a range must be set before its position is loaded: 150 loaded under the default range becomes
 * 100, even if the range later grows to 200.
 */
#include "platform/ui/SliderCtrl.h"

#include <QSlider>

#include <algorithm>

namespace vlm::ui {

namespace {
constexpr int kDefaultMaximum = 100;
// A page move is a fifth of the range, the trackbar's own default.
constexpr int kPagesPerRange = 5;

void SetPosition(QSlider* slider, int position) {
    slider->setValue(std::clamp(position, slider->minimum(), slider->maximum()));
}
} // namespace

QSlider* CreateSliderControl(QWidget* parent, DWORD style) {
    auto* slider = new QSlider(style & TBS_VERT ? Qt::Vertical : Qt::Horizontal, parent);
    slider->setRange(0, kDefaultMaximum);
    slider->setSingleStep(1);
    slider->setPageStep(kDefaultMaximum / kPagesPerRange);
    slider->setTickPosition(style & TBS_AUTOTICKS ? QSlider::TicksBelow : QSlider::NoTicks);
    slider->setTickInterval(1);
    return slider;
}

QSlider* SliderCtrl::Control() const {
    return qobject_cast<QSlider*>(GetWidget());
}

void SliderCtrl::SetRange(int minimum, int maximum) {
    if (QSlider* slider = Control()) {
        slider->setRange(minimum, maximum);
        // The limits are read back because Qt raises a maximum below the minimum. A range of 0 to
        // 50 pages by 10; 0 to 3 would give 0, so 1 is the least.
        slider->setPageStep(std::max(1, (slider->maximum() - slider->minimum()) / kPagesPerRange));
    }
}

int SliderCtrl::GetRangeMin() const {
    return Control() ? Control()->minimum() : 0;
}

int SliderCtrl::GetRangeMax() const {
    return Control() ? Control()->maximum() : 0;
}

void SliderCtrl::SetPos(int position) {
    if (QSlider* slider = Control())
        SetPosition(slider, position);
}

int SliderCtrl::GetPos() const {
    return Control() ? Control()->value() : 0;
}

void SliderCtrl::SetTicFreq(int frequency) {
    // Qt takes an interval of 0 as a request to choose one itself, so lower values become 1.
    if (QSlider* slider = Control())
        slider->setTickInterval(std::max(1, frequency));
}

void DDX_Slider(DataExchange& dx, int id, int& value) {
    auto* slider = qobject_cast<QSlider*>(dx.Control(id));
    if (!slider)
        return;
    if (dx.Saving())
        value = slider->value();
    else
        SetPosition(slider, value);
}

} // namespace vlm::ui
