#include "platform/ui/SliderCtrl.h"
#include "platform/ui/ControlId.h"

#include <QSlider>

#include <gtest/gtest.h>

namespace slider_ctrl_test {

using namespace vlm::ui;

namespace {

TEST(SliderCtrl, ThePositionStaysInTheRange) {
    QWidget window;
    QSlider* control = CreateSliderControl(&window);
    SliderCtrl slider;
    ASSERT_TRUE(slider.SubclassWidget(control));
    EXPECT_EQ(std::tuple(slider.GetRangeMin(), slider.GetRangeMax(), slider.GetPos()), std::tuple(0, 100, 0));
    const struct Step {
        const char* what;
        int minimum, maximum; // the range set first, unless minimum > maximum
        int position;         // then the position set, unless -1000
        int expected;
    } steps[] = {
        {"past the end", 1, 0, 150, 100},
        {"below the start", 1, 0, -5, 0},
        {"inside", 1, 0, 40, 40},
        {"a range that ends below it", 1, 24, -1000, 24},
        {"a range that starts above it", 30, 65, -1000, 30},
        {"the range's start", 30, 65, 29, 30},
    };
    for (const Step& step : steps) {
        if (step.minimum <= step.maximum)
            slider.SetRange(step.minimum, step.maximum);
        if (step.position != -1000)
            slider.SetPos(step.position);
        EXPECT_EQ(slider.GetPos(), step.expected) << step.what;
    }
}

TEST(SliderCtrl, TicksShowOnlyWithAutoTicks) {
    QWidget window;
    SliderCtrl ticked;
    ticked.SubclassWidget(CreateSliderControl(&window, TBS_AUTOTICKS));
    ticked.SetTicFreq(65);
    auto* control = qobject_cast<QSlider*>(ticked.GetWidget());
    EXPECT_NE(control->tickPosition(), QSlider::NoTicks);
    EXPECT_EQ(control->tickInterval(), 65);
    EXPECT_EQ(control->orientation(), Qt::Horizontal);
    QSlider* plain = CreateSliderControl(&window, TBS_VERT);
    EXPECT_EQ(plain->tickPosition(), QSlider::NoTicks);
    EXPECT_EQ(plain->orientation(), Qt::Vertical);
}

TEST(SliderCtrl, DataExchangeSetsThePositionIntoTheRangeAndReadsItBack) {
    QWidget window;
    QSlider* control = CreateSliderControl(&window);
    SetControlId(control, 7);
    control->setRange(1, 65);
    int value = 90;
    DataExchange load(&window, false);
    DDX_Slider(load, 7, value);
    EXPECT_EQ(control->value(), 65);
    EXPECT_EQ(value, 90) << "loading leaves the member";
    DataExchange save(&window, true);
    DDX_Slider(save, 7, value);
    EXPECT_EQ(value, 65);
    DDX_Slider(save, 8, value);
    EXPECT_EQ(value, 65) << "no control: the member stays";
    SliderCtrl unattached;
    unattached.SetPos(3);
    EXPECT_EQ(unattached.GetPos(), 0);
}

} // namespace

} // namespace slider_ctrl_test
