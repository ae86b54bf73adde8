// Dialog data exchange: moving a dialog's members into its controls (loading) and back (saving),
// each control found by its id. A member whose control is missing is left as it is.
#pragma once

#include "platform/com/Types.h"

#include <string>

class QWidget;

namespace vlm::ui {

class DataExchange {
public:
    DataExchange(QWidget* dialog, bool saveAndValidate) : dialog_(dialog), saving_(saveAndValidate) {}
    bool Saving() const { return saving_; }
    QWidget* Control(int id) const;
    // A value that does not validate: the exchange stops at the end and UpdateData answers FALSE.
    void Fail() { failed_ = true; }
    bool Failed() const { return failed_; }

private:
    QWidget* dialog_;
    bool saving_;
    bool failed_ = false;
};

// Text of a line edit, text edit, combo box or label, as ANSI text.
void DDX_Text(DataExchange& dx, int id, std::string& value);
// A number in a spin box or a line edit; text that is not a whole number fails with a message box.
void DDX_Text(DataExchange& dx, int id, LONG& value);
// The selected index of a combo box, -1 for none.
void DDX_CBIndex(DataExchange& dx, int id, int& index);
// A check box: 0 clear, 1 checked, 2 indeterminate; other values load as clear.
void DDX_Check(DataExchange& dx, int id, BOOL& value);

} // namespace vlm::ui
