/*
 * Checks DateTimeCtrl against a real QDateTimeEdit: a time set is read back unchanged, editing the
 * time of day leaves the date alone, values outside the span are refused, and data exchange
 * carries a value both ways. Times are seconds since 1970 UTC, while the control shows local time,
 * so expected fields are computed by Local rather than written down for one time zone.
 */
#include "platform/ui/DateTimeCtrl.h"
#include "platform/ui/ControlId.h"

#include <QDateTimeEdit>

#include <ctime>

#include <gtest/gtest.h>

namespace date_time_ctrl_test {

using namespace vlm::ui;

namespace {

// The local broken-down time of a time value, by the C library: the oracle for the picker's zone.
std::tm Local(LONGLONG time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

TEST(DateTimeCtrl, ATimePickerEditsTheTimeOfDayAndKeepsTheDate) {
    QWidget window;
    QDateTimeEdit* control = CreateDateTimeControl(&window, DTS_TIMEFORMAT);
    // No date section may be displayed; the date still exists inside the control.
    EXPECT_EQ(control->displayedSections() & QDateTimeEdit::DateSections_Mask, 0);
    DateTimeCtrl picker;
    ASSERT_TRUE(picker.SubclassWidget(control));
    constexpr LONGLONG kStart = 946684800; // 2000-01-01 00:00 UTC
    ASSERT_TRUE(picker.SetTime(kStart));
    LONGLONG time = 0;
    ASSERT_EQ(picker.GetTime(time), GDT_VALID);
    EXPECT_EQ(time, kStart);
    const std::tm start = Local(kStart);
    EXPECT_EQ(control->time(), QTime(start.tm_hour, start.tm_min, start.tm_sec));

    control->setTime(QTime(18, 30, 15));
    ASSERT_EQ(picker.GetTime(time), GDT_VALID);
    const std::tm edited = Local(time);
    // Compared with the local start date, not with 1 January 2000: in a zone behind UTC, kStart
    // still falls on 31 December 1999.
    EXPECT_EQ(std::tuple(edited.tm_year, edited.tm_mon, edited.tm_mday),
              std::tuple(start.tm_year, start.tm_mon, start.tm_mday));
    EXPECT_EQ(std::tuple(edited.tm_hour, edited.tm_min, edited.tm_sec), std::tuple(18, 30, 15));
}

// The first refused value is 10000-01-02 00:00 UTC, a full day past the start of year 10000, so
// zones behind UTC have reached that year too. The second is 1700-01-01 00:00 UTC.
TEST(DateTimeCtrl, TimesOutsideThePickersSpanAreRefused) {
    QWidget window;
    DateTimeCtrl picker;
    picker.SubclassWidget(CreateDateTimeControl(&window, DTS_TIMEFORMAT));
    ASSERT_TRUE(picker.SetTime(0));
    // Year 10000, year 1700, and the ends of a 64-bit value.
    for (LONGLONG refused :
         {LONGLONG{253402387200}, LONGLONG{-8520336000}, LONGLONG{INT64_MAX}, LONGLONG{INT64_MIN}}) {
        EXPECT_FALSE(picker.SetTime(refused)) << refused;
        // Starts at -1 so that the 0 expected below must come from the picker, which proves that
        // the refused value left the earlier time in place.
        LONGLONG time = -1;
        picker.GetTime(time);
        EXPECT_EQ(time, 0) << refused;
    }
    // The 32-bit range a stored time value comes from fits.
    for (LONGLONG accepted : {LONGLONG{INT32_MIN}, LONGLONG{INT32_MAX}}) {
        // These ends fall in December 1901 and January 2038.
        EXPECT_TRUE(picker.SetTime(accepted));
        LONGLONG time = 0;
        picker.GetTime(time);
        EXPECT_EQ(time, accepted);
    }
    DateTimeCtrl unattached;
    LONGLONG untouched = 5;
    EXPECT_FALSE(unattached.SetTime(0));
    EXPECT_EQ(unattached.GetTime(untouched), GDT_ERROR);
    EXPECT_EQ(untouched, 5);
}

TEST(DateTimeCtrl, DataExchangeLoadsAndSavesTheTime) {
    QWidget window;
    QDateTimeEdit* control = CreateDateTimeControl(&window);
    SetControlId(control, 4);
    LONGLONG value = 1000000000;
    DataExchange load(&window, false);
    DDX_DateTimeCtrl(load, 4, value);
    // Cleared so that the number expected below can only have come back from the control.
    value = 0;
    DataExchange save(&window, true);
    DDX_DateTimeCtrl(save, 4, value);
    EXPECT_EQ(value, 1000000000);
    LONGLONG outside = INT64_MAX;
    // This load is refused, so the save that follows reads the time loaded before it.
    DDX_DateTimeCtrl(load, 4, outside);
    DDX_DateTimeCtrl(save, 4, value);
    EXPECT_EQ(value, 1000000000) << "a time the picker cannot hold leaves it as it was";
}

} // namespace

} // namespace date_time_ctrl_test
