/*
 * Runs a small dialog through DoModal while a ScopedModalDriver callback plays the user. The tests
 * follow values from the members into the controls and back, and check that OK stores them, that
 * dismissing the dialog does not, and that a number that fails to parse keeps it open. The driver
 * has to be installed before DoModal, which calls it while the window is up, and is removed at the
 * end of its scope.
 */
#include "platform/ui/Dialog.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "platform/ui/testing/UiDriving.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

constexpr int kText = 100, kNumber = 101, kCheck = 102, kNumberText = 103;

// The starting values of the members are what the tests expect to find in the controls; calls
// records the order in which the hooks ran.
class TestDialog : public vlm::ui::Dialog {
public:
    TestDialog() : Dialog("Test Dialog") {}
    std::string text = "start";
    LONG number = 4;
    BOOL check = TRUE;
    LONG numberText = 8;
    std::vector<std::string> calls;

protected:
    void CreateControls(QWidget* window) override {
        auto* layout = new QVBoxLayout(window);
        // The id given here is what DoDataExchange and Click find the control by, so both must use
        // the same constants.
        const auto add = [&](QWidget* control, int id) {
            vlm::ui::SetControlId(control, id);
            layout->addWidget(control);
        };
        add(new QLineEdit(window), kText);
        add(new QSpinBox(window), kNumber);
        add(new QCheckBox("Check", window), kCheck);
        add(new QLineEdit(window), kNumberText);
        add(new QPushButton("OK", window), IDOK);
        add(new QPushButton("Cancel", window), IDCANCEL);
        calls.push_back("CreateControls");
    }
    BOOL OnInitDialog() override {
        calls.push_back("OnInitDialog");
        return Dialog::OnInitDialog();
    }
    // One routine serves loading and saving; dx carries the direction. The same DDX_Text call
    // handles a spin box for kNumber and a line edit for kNumberText.
    void DoDataExchange(vlm::ui::DataExchange& dx) override {
        vlm::ui::DDX_Text(dx, kText, text);
        vlm::ui::DDX_Text(dx, kNumber, number);
        vlm::ui::DDX_Check(dx, kCheck, check);
        vlm::ui::DDX_Text(dx, kNumberText, numberText);
    }
    void OnDestroy() override { calls.push_back("OnDestroy"); }
};

// Gives null for an unknown id or another control type. The tests use the result unchecked, so T
// and id must match CreateControls.
template <class T> T* Control(QWidget& window, int id) {
    return qobject_cast<T*>(vlm::ui::FindControl(&window, id));
}

TEST(Dialog, LoadsMembersIntoControlsAndSavesThemOnOk) {
    TestDialog dialog;
    ScopedModalDriver user([](QDialog& window) {
        EXPECT_EQ(Control<QLineEdit>(window, kText)->text(), "start");
        EXPECT_EQ(Control<QSpinBox>(window, kNumber)->value(), 4);
        EXPECT_TRUE(Control<QCheckBox>(window, kCheck)->isChecked());
        EXPECT_EQ(Control<QLineEdit>(window, kNumberText)->text(), "8");
        Control<QLineEdit>(window, kText)->setText(QString::fromUtf8("Grüße"));
        Control<QSpinBox>(window, kNumber)->setValue(9);
        Control<QCheckBox>(window, kCheck)->setChecked(false);
        // The spaces are deliberate: the text must still be read as -17.
        Control<QLineEdit>(window, kNumberText)->setText(" -17 ");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The literal is split because a hex escape takes in every hex digit that follows: \x9F
    // directly before e would be read as \x9Fe.
    EXPECT_EQ(dialog.text, "Gr\xC3\xBC\xC3\x9F"
                           "e");
    EXPECT_EQ(dialog.number, 9);
    EXPECT_EQ(dialog.check, FALSE);
    EXPECT_EQ(dialog.numberText, -17);
    // Each hook ran once, with the controls in place before OnInitDialog.
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"CreateControls", "OnInitDialog", "OnDestroy"}));
    EXPECT_EQ(dialog.GetWidget(), nullptr) << "the window is gone, the object stays";
}

TEST(Dialog, CancelEscapeAndClosingLeaveTheMembers) {
    // Four ways out: the Cancel button, reject, closing the window, and a driver that returns
    // without doing anything. The last also ends in IDCANCEL.
    for (const auto& dismiss : std::vector<std::function<void(QDialog&)>>{
             [](QDialog& window) { Click(&window, IDCANCEL); }, [](QDialog& window) { window.reject(); },
             [](QDialog& window) { window.close(); }, [](QDialog&) {}}) {
        TestDialog dialog;
        ScopedModalDriver user([&](QDialog& window) {
            // Changed in the control first, so that the old member value below proves nothing was
            // saved.
            Control<QLineEdit>(window, kText)->setText("changed");
            dismiss(window);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(dialog.text, "start");
    }
}

TEST(Dialog, NumberThatDoesNotValidateKeepsTheDialogOpen) {
    // Stands in before DoModal so that the message about the bad number is recorded.
    vlm::testing::MessageBoxRecorder boxes;
    TestDialog dialog;
    ScopedModalDriver user([](QDialog& window) {
        Control<QLineEdit>(window, kNumberText)->setText("12abc");
        Click(&window, IDOK);
        // The click on OK was turned down. The driver then returns with the dialog open, which is
        // why DoModal answers IDCANCEL.
        EXPECT_TRUE(window.isVisible());
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Asserted rather than expected, since the next line indexes the first box.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please enter an integer.");
}

TEST(Dialog, WithoutDriverOrUserTheDialogIsCancelledAtOnce) {
    TestDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.text, "start");
}

} // namespace
