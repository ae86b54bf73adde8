// DateTimeCtrl: the date and time picker of the class library over a QDateTimeEdit. It holds a full
// local date and time; with DTS_TIMEFORMAT it shows and edits only the time of day, and the date it
// was given stays as it was. Values are time values (seconds since 1970-01-01 UTC), taken and
// given in local time as the class library's time class does. The picker spans 1752-09-14 to
// 9999-12-31; a time outside it is refused and the picker keeps its value.
#pragma once

#include "platform/ui/DataExchange.h"
#include "platform/ui/Window.h"

class QDateTimeEdit;

namespace vlm::ui {

inline constexpr DWORD DTS_SHORTDATEFORMAT = 0x0;
inline constexpr DWORD DTS_TIMEFORMAT = 0x9;

inline constexpr DWORD GDT_ERROR = static_cast<DWORD>(-1);
inline constexpr DWORD GDT_VALID = 0;

// A picker control with the given DTS_ styles, for a dialog template; it starts at the current time.
QDateTimeEdit* CreateDateTimeControl(QWidget* parent, DWORD style = DTS_SHORTDATEFORMAT);

class DateTimeCtrl : public Window {
public:
    // FALSE, and nothing changed, without a control or for a time outside the picker's span.
    BOOL SetTime(LONGLONG time);
    // GDT_VALID with the picker's time, GDT_ERROR (time untouched) without a control.
    DWORD GetTime(LONGLONG& time) const;

protected:
    QDateTimeEdit* Control() const;
};

// The picker's time: loading sets it (a time outside the span leaves the picker as it was), saving
// reads it.
void DDX_DateTimeCtrl(DataExchange& dx, int id, LONGLONG& value);

} // namespace vlm::ui
