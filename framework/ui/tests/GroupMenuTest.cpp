/*
 * Checks the menu that files a variable into a group, first from a page and then from a dialog.
 * Open shows the menu while a MenuRecorder answers it with a command and keeps its lines. In these
 * lines two blanks of indent stand for one submenu level, brackets for a popup and a star for a
 * checked one. A choice stays pending in the page, where FindVariableGroup reads it, and the next
 * menu takes it as the current group; the tests therefore often open the menu twice, once to
 * choose and once to look.
 */
#include "framework/ui/NewGroupDialog.h"
#include "framework/ui/Resources.h"
#include "framework/ui/VariableDialog.h"
#include "framework/ui/tests/VariableTestPage.h"
#include "platform/ui/testing/UiDriving.h"

#include <QLineEdit>

namespace group_menu_test {

using vlm::ui::testing::CommandAt;
using vlm::ui::testing::MenuRecorder;
using vlm::ui::testing::ScopedModalDriver;
using Lines = std::vector<std::string>;

namespace {

class GroupMenu : public VariablePageFixture {
protected:
    // Opens the group menu of the variable "mine", choosing the item at path (nothing when empty).
    Lines Open(const std::vector<std::string>& path = {}) {
        // An empty path answers with command 0, so the menu is read without choosing anything.
        MenuRecorder menus(
            [&](const vlm::ui::PopupMenu& menu) { return path.empty() ? 0u : CommandAt(menu, path); });
        page->ShowVariableGroupMenu(IDC_VARIABLE_NAME, IDC_VARIABLE_GROUP, "mine");
        // An empty result means that no menu came up. The lines are copied out before the recorder
        // goes.
        return menus.menus.empty() ? Lines() : menus.menus[0];
    }
    // Null means that nothing has been chosen yet, which differs from an empty string, the choice
    // of the top level.
    const std::string* Chosen() const { return page->FindVariableGroup("mine"); }
};

TEST_F(GroupMenu, ChecksThePopupsOnTheWayToTheCurrentGroup) {
    // "A|B" is the path to B inside A. "AB" shares its first letter with A but is a group of its
    // own, and it must stay unchecked.
    Show({{"mine", "A|B"}, {"other", "AB"}}, {});
    EXPECT_EQ(Open(), (Lines{"<Place Here>", "[A] *", "  <Place Here>", "  [B] *", "    <Place Here>",
                             "    -", "    <Add New Group>", "  -", "  <Add New Group>", "[AB]",
                             "  <Place Here>", "  -", "  <Add New Group>", "-", "<Add New Group>"}));
    EXPECT_EQ(page->CurrentGroup(), "A|B");
    EXPECT_EQ(page->GetCommandDelegate(), &page->variableName) << "the name field takes the commands";
    EXPECT_EQ(Chosen(), nullptr);
}

TEST_F(GroupMenu, WithoutContextOrWithUngroupedVariablesOffersTheDefaultGroup) {
    Show({}, {}, false);
    EXPECT_EQ(Open(), (Lines{"<Place Here>", "[Variables] *", "  <Place Here>", "  -", "  <Add New Group>",
                             "-", "<Add New Group>"}));

    // Found in A, but a variable without group brings the default group along.
    Show({{"mine", "A"}, {"g", std::nullopt}}, {{{"c", std::nullopt}, {"mine", "Ignored"}}});
    const Lines menu = Open();
    EXPECT_EQ(page->CurrentGroup(), "A");
    EXPECT_NE(std::find(menu.begin(), menu.end(), "[Variables]"), menu.end());
    EXPECT_EQ(std::find(menu.begin(), menu.end(), "[Ignored]"), menu.end()) << "a global's name is known";
}

TEST_F(GroupMenu, PlaceHereAssignsThePathAndTheNextMenuShowsIt) {
    // "mine" already belongs to Q here, so the choice of A below has something to win over.
    Show({{"x", "A|B"}}, {{{"mine", "Q"}}});
    Open({"A", "<Place Here>"});
    ASSERT_NE(Chosen(), nullptr);
    EXPECT_EQ(*Chosen(), "A");
    Open();
    EXPECT_EQ(page->CurrentGroup(), "A") << "the pending choice wins over the component's own group";

    Open({"<Place Here>"});
    EXPECT_EQ(*Chosen(), "") << "the top level is the empty path";

    // Commands outside the items are ignored.
    page->OnCmdMsg(1280 + 400, vlm::ui::CN_COMMAND, nullptr);
    EXPECT_EQ(*Chosen(), "");
}

TEST_F(GroupMenu, AddNewGroupAsksForItsName) {
    Show({{"x", "A"}}, {});
    // Builds the handler for one run of the name dialog: it checks that the field starts empty,
    // enters the name and presses the given button.
    const auto enter = [](const char* name, int button) {
        return [name, button](QDialog& window) {
            EXPECT_EQ(window.windowTitle(), "New Group Configuration");
            auto* edit = qobject_cast<QLineEdit*>(vlm::ui::FindControl(&window, IDC_KVB_NEW_GROUP_NAME));
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->text(), "");
            edit->setText(name);
            vlm::ui::testing::Click(&window, button);
        };
    };
    {
        // The driver must exist before Open, because the name dialog opens and closes within that
        // call. The block ends it before the next one takes over with another name.
        ScopedModalDriver user(enter("C", IDOK));
        Open({"A", "<Add New Group>"});
    }
    // The new name is added to the path of the popup in which the command was chosen: "A" and "C"
    // give "A|C".
    EXPECT_EQ(*Chosen(), "A|C");
    {
        ScopedModalDriver user(enter("D", IDCANCEL));
        Open({"<Add New Group>"});
    }
    EXPECT_EQ(*Chosen(), "A|C") << "cancelled";
    {
        ScopedModalDriver user(enter("X|Y", IDOK));
        Open({"<Add New Group>"});
    }
    // A bar in the entered name is not escaped, so one entry makes two levels, Y inside X. The
    // menu below no longer lists C, as only the replaced choice had held it.
    EXPECT_EQ(*Chosen(), "X|Y");
    EXPECT_EQ(Open(), (Lines{"<Place Here>", "[A]", "  <Place Here>", "  -", "  <Add New Group>",
                             "[Variables]", "  <Place Here>", "  -", "  <Add New Group>", "[X] *",
                             "  <Place Here>", "  [Y] *", "    <Place Here>", "    -", "    <Add New Group>",
                             "  -", "  <Add New Group>", "-", "<Add New Group>"}));
}

// A variable dialog over its own rule context.
class CKVBTestVariableDialog : public CKVBVariableDialog {
public:
    using CKVBVariableDialog::CKVBVariableDialog;

protected:
    // Left empty because the test hands over the variable's name itself and reads no field.
    void CreateControls(QWidget*) override {}
};

TEST(VariableDialogGroupMenu, ReadsTheDialogsContextAndTakesGroupCommands) {
    ComPtr<FakeRule> rule = MakeRule({{"mine", "Dialog|Group"}});
    CKVBTestVariableDialog dialog("Variable Dialog", static_cast<IKVBRule*>(rule.Get()));
    ASSERT_TRUE(dialog.Create());
    MenuRecorder menus([](const vlm::ui::PopupMenu& menu) {
        return CommandAt(menu, {"Dialog", "<Place Here>"});
    });
    dialog.ShowVariableGroupMenu("mine", nullptr, dialog);
    ASSERT_EQ(menus.menus.size(), 1u);
    EXPECT_EQ(menus.menus[0][1], "[Dialog] *");
    ASSERT_NE(dialog.FindVariableGroup("mine"), nullptr);
    // Placing the variable in "Dialog" moves it up one level, out of "Group".
    EXPECT_EQ(*dialog.FindVariableGroup("mine"), "Dialog");
}

} // namespace

} // namespace group_menu_test
