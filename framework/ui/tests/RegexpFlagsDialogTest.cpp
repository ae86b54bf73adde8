/*
 * Checks how the dialog turns a word of flags into check boxes and a method choice, and back into
 * a word on OK. A modal driver plays the user: it is set up first, because DoModal does not return
 * until the dialog closes, and its function reads or changes the controls and then clicks a
 * button. The helpers find the controls by id in the open window.
 */
#include "framework/ui/RegexpFlagsDialog.h"
#include "platform/ui/testing/UiDriving.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

// Checked walks this list, so its results come in this ascending order and the expected lists must
// be written the same way. The id 212 is not among the boxes.
constexpr int kBoxes[] = {204, 205, 206, 207, 208, 209, 210, 211, 213, 214};

// Gives null when the id is missing or belongs to another kind of control. The callers use the
// result directly.
QCheckBox* Box(QWidget& window, int id) {
    return qobject_cast<QCheckBox*>(vlm::ui::FindControl(&window, id));
}
QComboBox* Method(QWidget& window) {
    return qobject_cast<QComboBox*>(vlm::ui::FindControl(&window, IDC_KVB_REGEXP_METHOD));
}
// The ids of the checked boxes.
std::vector<int> Checked(QWidget& window) {
    std::vector<int> checked;
    for (const int id : kBoxes)
        if (Box(window, id)->isChecked())
            checked.push_back(id);
    return checked;
}

TEST(RegexpFlagsDialog, ShowsTheWordAndGivesItBackUnchanged) {
    // Box 208 works the other way round: it is checked while bit 0x10 is clear, so word 0 shows it
    // and 0x10 shows nothing. In 0x030000EF nine bits check nine boxes, and the clear 0x10 adds
    // 208. Confirming writes the method too: 0 comes back as 0x10000000, and 0x30000000, shown as
    // method 1, comes back as 0x20000000. Bits without a control survive, as 0xC0000F00 shows by
    // coming back as 0xD0000F00.
    const struct Case {
        LONG word;
        std::vector<int> checked;
        int method;
        LONG confirmed;
    } cases[] = {
        {0, {208}, 0, 0x10000000},
        {0x10, {}, 0, 0x10000010},
        {0x20000000, {208}, 1, 0x20000000},
        {0x30000000, {208}, 1, 0x20000000},
        {0x030000EF, {204, 205, 206, 207, 208, 209, 210, 211, 213, 214}, 0, 0x130000EF},
        {static_cast<LONG>(0xC0000F00), {208}, 0, static_cast<LONG>(0xD0000F00)},
    };
    for (const Case& c : cases) {
        CKVBRegexpFlags dialog;
        dialog.flags = c.word;
        dialog.iconId = 280;
        ScopedModalDriver user([&](QDialog& window) {
            EXPECT_EQ(window.windowTitle(), "Regular Expressions Flags");
            EXPECT_EQ(Checked(window), c.checked) << std::hex << c.word;
            EXPECT_EQ(Method(window)->currentIndex(), c.method) << std::hex << c.word;
            EXPECT_EQ(Method(window)->itemText(0), "Regular Expression Match");
            EXPECT_EQ(Method(window)->itemText(1), "Regular Expression Search");
            const auto* icon = qobject_cast<QLabel*>(vlm::ui::FindControl(&window, IDC_KVB_REGEXP_ICON));
            EXPECT_FALSE(icon->pixmap().isNull());
            Click(&window, IDOK);
        });
        ASSERT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.flags, c.confirmed) << std::hex << c.word;
    }
}

TEST(RegexpFlagsDialog, TheBoxesAndTheMethodSetTheirBitsAndKeepTheOthers) {
    CKVBRegexpFlags dialog;
    dialog.flags = 0x40000180;
    ScopedModalDriver user([](QDialog& window) {
        Box(window, IDC_KVB_REGEXP_MATCH_PARTIAL)->setChecked(false);
        Box(window, IDC_KVB_REGEXP_IGNORE_CASE)->setChecked(true);
        Box(window, IDC_KVB_REGEXP_MATCH_ANY)->setChecked(true);
        Method(window)->setCurrentIndex(1);
        Click(&window, IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // From 0x40000180 the unchecked box removes 0x80, while 0x40000000 and 0x100 stay. The two
    // checked boxes add 0x40 and 0x01000000, and method 1 adds 0x20000000, which makes 0x61000140.
    EXPECT_EQ(dialog.flags, 0x21000040 | 0x40000100);
}

TEST(RegexpFlagsDialog, CancelAnswersCancel) {
    CKVBRegexpFlags dialog;
    dialog.flags = 0x20000000;
    ScopedModalDriver user([](QDialog& window) {
        Box(window, IDC_KVB_REGEXP_IGNORE_CASE)->setChecked(true);
        Click(&window, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

} // namespace
