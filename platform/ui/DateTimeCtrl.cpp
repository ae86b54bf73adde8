/*
 * Sets and reads a QDateTimeEdit in seconds since the epoch. SetTime and the loading half of
 * DDX_DateTimeCtrl share SetPickerTime and so refuse the same times; only SetTime tells its caller
 * about it.
 */
#include "platform/ui/DateTimeCtrl.h"

#include <QDateTimeEdit>

namespace vlm::ui {

namespace {
// The span of the platform's picker, which is also the one QDateTimeEdit allows.
QDateTime Earliest() {
    return {QDate(1752, 9, 14), QTime(0, 0, 0)};
}
QDateTime Latest() {
    return {QDate(9999, 12, 31), QTime(23, 59, 59)};
}

bool SetPickerTime(QDateTimeEdit* picker, LONGLONG time) {
    const QDateTime local = QDateTime::fromSecsSinceEpoch(time);
    // The limits are local times too, so near either end of the span the same number of seconds
    // can pass in one time zone and be refused in another.
    if (!local.isValid() || local < Earliest() || local > Latest())
        return false;
    picker->setDateTime(local);
    return true;
}
} // namespace

QDateTimeEdit* CreateDateTimeControl(QWidget* parent, DWORD style) {
    auto* picker = new QDateTimeEdit(QDateTime::currentDateTime(), parent);
    picker->setDateTimeRange(Earliest(), Latest());
    // DTS_TIMEFORMAT consists of two bits, 0x8 and 0x1, and both must be set: a style of 0x1 alone
    // still shows the date.
    picker->setDisplayFormat((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT ? "HH:mm:ss" : "yyyy-MM-dd");
    return picker;
}

QDateTimeEdit* DateTimeCtrl::Control() const {
    return qobject_cast<QDateTimeEdit*>(GetWidget());
}

BOOL DateTimeCtrl::SetTime(LONGLONG time) {
    QDateTimeEdit* picker = Control();
    return picker && SetPickerTime(picker, time) ? TRUE : FALSE;
}

DWORD DateTimeCtrl::GetTime(LONGLONG& time) const {
    const QDateTimeEdit* picker = Control();
    if (!picker)
        return GDT_ERROR;
    time = picker->dateTime().toSecsSinceEpoch();
    return GDT_VALID;
}

void DDX_DateTimeCtrl(DataExchange& dx, int id, LONGLONG& value) {
    auto* picker = qobject_cast<QDateTimeEdit*>(dx.Control(id));
    if (!picker)
        return;
    // The part that is not displayed counts as well: a picker showing only the date still gives
    // seconds that include its time of day.
    if (dx.Saving())
        value = picker->dateTime().toSecsSinceEpoch();
    else
        SetPickerTime(picker, value);
}

} // namespace vlm::ui
