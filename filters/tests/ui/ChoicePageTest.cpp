// The "General" pages of the result condition and the filter group, driven through each component's
// Configure: what the list shows for a Flags word, what OK stores and that Cancel stores nothing.
#include "filters/FilterCondition.h"
#include "filters/ResultCondition.h"
#include "framework/tests/ComponentTestSupport.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/testing/UiDriving.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QTabWidget>

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

// The cast gives null when the control with that id is not a combo box, so a caller that uses the
// result unchecked relies on the page having a list there.
QComboBox* List(QWidget& window, int id) {
    return qobject_cast<QComboBox*>(vlm::ui::FindControl(&window, id));
}

// What differs between the two sheets, so that one test body can drive both. The tests tell the
// kinds apart by address, so kResult and kGroup have to travel by reference or pointer; a copy
// would match neither and the filter group would be created for it.
struct PageKind {
    const char* caption;
    int labelId;
    const char* label;
    int listId;
    // In list order: the position is the number held in the low four bits of Flags, so "OR" at
    // position 2 is shown for 0x12.
    QStringList entries;
};

const PageKind kResult{"Result Condition",
                       IDC_KVB_RESULT_CRITERION_LABEL,
                       "Criterion is met if the last component:",
                       IDC_KVB_RESULT_CRITERION,
                       {"Succeeded", "Failed"}};
const PageKind kGroup{"Filter Group",
                      IDC_KVB_GROUP_OPERATION_LABEL,
                      "Operation with Group Components:",
                      IDC_KVB_GROUP_OPERATION,
                      {"AND", "AND NOT", "OR", "OR NOT"}};

class ChoicePages : public testing::Test {
protected:
    // The local reference ends with the function, so the returned interface is what keeps the
    // component alive.
    template <class T> ComPtr<IKVBUserInterface> Make() {
        ComPtr<T> object;
        EXPECT_EQ(vlm::CreateObject(object), S_OK);
        ComPtr<IKVBUserInterface> ui;
        QueryInterfaceTo(static_cast<IKVBCondition*>(object.Get()), ui);
        return ui;
    }
    // The pointer serves both to set Flags before Configure and to read them after it, so the test
    // sees exactly what the page wrote.
    static ComPtr<IKVBComponent> DescriptorOf(IUnknown* component) {
        ComPtr<IKVBComponent> descriptor;
        EXPECT_EQ(QueryInterfaceTo(component, descriptor), S_OK);
        return descriptor;
    }

    // Destroyed in reverse order, so the home outlives the class registration below it.
    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
};

// The low four bits choose the entry, and OK rewrites the whole word from the list position:
// 0x7F01 shows "AND NOT" and is stored as 1. A number without an entry, such as 2 in the two-entry
// result list, selects nothing; OK then stores position -1 cut to four bits, which is 15. Cancel
// keeps even the high bits, so 0x11 stays 0x11.
TEST_F(ChoicePages, EachPageShowsTheCodeAndStoresItOnlyOnOk) {
    enum class Press { Ok, Cancel };
    const struct Case {
        const PageKind& kind;
        LONG flags;
        const char* shown; // null: nothing selected
        // An empty value leaves the list as it opened, while -1 clears the selection.
        std::optional<int> choose;
        Press press;
        LONG stored;
    } cases[] = {
        {kResult, 0, "Succeeded", std::nullopt, Press::Ok, 0},
        {kResult, 0x11, "Failed", std::nullopt, Press::Ok, 1},
        {kResult, 2, nullptr, std::nullopt, Press::Ok, 15},
        {kResult, 0, "Succeeded", 1, Press::Ok, 1},
        {kResult, 0x11, "Failed", 0, Press::Cancel, 0x11},
        {kResult, 0x21, "Failed", -1, Press::Ok, 15},
        {kGroup, 0x12, "OR", std::nullopt, Press::Ok, 2},
        {kGroup, 0, "AND", 3, Press::Ok, 3},
        {kGroup, 0x7F01, "AND NOT", std::nullopt, Press::Ok, 1},
        {kGroup, 15, nullptr, std::nullopt, Press::Ok, 15},
        {kGroup, 4, nullptr, 2, Press::Ok, 2},
        {kGroup, 0x13, "OR NOT", 0, Press::Cancel, 0x13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.caption) + " " + std::to_string(c.flags));
        // Works because Case holds a reference to the kind, so the address is still that of the
        // constant.
        ComPtr<IKVBUserInterface> ui =
            &c.kind == &kResult ? Make<CKVBResultCondition>() : Make<CKVBFilterCondition>();
        ComPtr<IKVBComponent> descriptor = DescriptorOf(ui.Get());
        descriptor->put_Flags(c.flags);
        // Has to exist before Configure, which returns only once the sheet is closed; the lambda
        // runs in between. A failing ASSERT here leaves the lambda, not the test.
        ScopedModalDriver user([&](QDialog& window) {
            EXPECT_EQ(window.windowTitle(), c.kind.caption);
            EXPECT_EQ(window.findChild<QTabWidget*>()->tabText(0), "General");
            auto* label = qobject_cast<QLabel*>(vlm::ui::FindControl(&window, c.kind.labelId));
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), c.kind.label);
            QComboBox* list = List(window, c.kind.listId);
            ASSERT_TRUE(list);
            QStringList entries;
            for (int i = 0; i < list->count(); ++i)
                entries << list->itemText(i);
            EXPECT_EQ(entries, c.kind.entries);
            EXPECT_FALSE(list->isEditable());
            EXPECT_EQ(list->currentIndex() < 0 ? QString() : list->currentText(),
                      c.shown ? QString(c.shown) : QString());
            if (c.choose)
                list->setCurrentIndex(*c.choose);
            EXPECT_TRUE(Click(&window, c.press == Press::Ok ? IDOK : IDCANCEL));
        });
        // In and out: 1 going in opens an editable sheet, and the value coming back is 1 after OK
        // and 0 after Cancel.
        LONG flags = 1;
        EXPECT_EQ(ui->Configure(nullptr, &flags), S_OK);
        EXPECT_EQ(flags, c.press == Press::Ok ? 1 : 0);
        // No case expects -1, so a getter that writes nothing cannot pass.
        LONG stored = -1;
        descriptor->get_Flags(&stored);
        EXPECT_EQ(stored, c.stored);
    }
}

// A sheet opened read-only cannot be confirmed; a component without a descriptor opens none.
TEST_F(ChoicePages, ReadOnlySheetAndNoDescriptorChangeNothing) {
    for (const PageKind* kind : {&kResult, &kGroup}) {
        SCOPED_TRACE(kind->caption);
        ComPtr<IKVBUserInterface> ui =
            kind == &kResult ? Make<CKVBResultCondition>() : Make<CKVBFilterCondition>();
        ComPtr<IKVBComponent> descriptor = DescriptorOf(ui.Get());
        descriptor->put_Flags(0x31);
        {
            // The enclosing block ends this driver before the one for the second half is
            // installed.
            ScopedModalDriver user([&](QDialog& window) {
                // 0x31 opens at position 1, so this is a real change that would show up in the
                // stored word if it were written.
                List(window, kind->listId)->setCurrentIndex(0);
                EXPECT_FALSE(Click(&window, IDOK));
                // The refused click leaves the sheet open, and Configure would not return without
                // this.
                window.reject();
            });
            LONG flags = 0;
            EXPECT_EQ(ui->Configure(nullptr, &flags), S_OK);
            EXPECT_EQ(flags, 0);
        }
        LONG stored = -1;
        descriptor->get_Flags(&stored);
        EXPECT_EQ(stored, 0x31);

        ComPtr<IKVBCondition> condition;
        ASSERT_EQ(QueryInterfaceTo(ui.Get(), condition), S_OK);
        condition->put_Component(nullptr);
        ScopedModalDriver none([](QDialog&) { ADD_FAILURE() << "no sheet without a descriptor"; });
        // Starts at 1 because an unopened sheet leaves the word alone, whereas a cancelled one
        // would set it to 0.
        LONG flags = 1;
        EXPECT_EQ(ui->Configure(nullptr, &flags), S_OK);
        EXPECT_EQ(flags, 1);
    }
}

// The sheets render offscreen, as `velmora configure --snapshot` needs. The pictures go to
// VELMORA_SNAPSHOT_DIR when it is set (to look at them), else into the test's home.
TEST_F(ChoicePages, EachSheetRendersToAPicture) {
    const char* kept = std::getenv("VELMORA_SNAPSHOT_DIR");
    const std::string folder = kept ? kept : home.Path() + "/snapshots";
    std::vector<std::string> files;
    {
        // No modal driver is needed here: while the session lives, Configure renders the sheet and
        // returns by itself with flags 0, as after Cancel.
        vlm::ui::SnapshotSession snapshots(folder);
        for (ComPtr<IKVBUserInterface> ui : {Make<CKVBResultCondition>(), Make<CKVBFilterCondition>()}) {
            DescriptorOf(ui.Get())->put_Flags(1);
            LONG flags = 1;
            EXPECT_EQ(ui->Configure(nullptr, &flags), S_OK);
            EXPECT_EQ(flags, 0);
        }
        files = snapshots.Files();
    }
    // The name is the window caption with its space turned into an underscore, then a number.
    ASSERT_EQ(files,
              (std::vector<std::string>{folder + "/Result_Condition-1.png", folder + "/Filter_Group-1.png"}));
    for (const std::string& file : files) {
        const QImage image(QString::fromStdString(file));
        ASSERT_FALSE(image.isNull()) << file;
        // Loose bounds that rule out an empty or collapsed sheet without tying the test to fonts
        // or layout.
        EXPECT_GT(image.width(), 200);
        EXPECT_GT(image.height(), 100);
    }
}

} // namespace
