#include "platform/ui/ComboBox.h"
#include "platform/ui/ToolBar.h"
#include "platform/ui/testing/UiDriving.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace tool_bar_combo_test {

using namespace vlm::ui;

namespace {

class Owner : public Window {
public:
    std::vector<UINT> commands;
    BOOL OnCmdMsg(UINT id, int code, CommandState*) override {
        if (code == CN_COMMAND)
            commands.push_back(id);
        return TRUE;
    }
    void Attach(QWidget* widget) { Window::Attach(widget); }
};

TEST(ToolBar, ButtonsSendTheirCommandsToTheOwnerWhileEnabled) {
    QWidget window;
    Owner owner;
    owner.Attach(&window);
    ToolBar toolbar;
    ASSERT_TRUE(toolbar.Create(owner));
    ASSERT_TRUE(toolbar.LoadToolBar({{{7, QIcon()}, {9, QIcon()}}}));
    EXPECT_EQ(toolbar.GetCommands(), (std::vector<UINT>{7, 9}));
    EXPECT_TRUE(vlm::ui::testing::Click(&window, 9));
    EXPECT_TRUE(toolbar.EnableButton(7, false));
    EXPECT_FALSE(toolbar.IsButtonEnabled(7));
    EXPECT_FALSE(vlm::ui::testing::Click(&window, 7));
    toolbar.GetWidget()->setEnabled(false);
    EXPECT_TRUE(toolbar.IsButtonEnabled(9)) << "the button keeps its own state";
    EXPECT_FALSE(toolbar.EnableButton(8, true));
    EXPECT_EQ(owner.commands, (std::vector<UINT>{9}));
}

TEST(ComboBox, SortedBoxesPlaceEachStringIgnoringCase) {
    const struct Case {
        DWORD style;
        std::vector<int> indexes;
        QStringList items;
    } cases[] = {
        {0, {0, 1, 2, 3}, {"delta", "Alpha", "charlie", "bravo"}},
        {CBS_SORT, {0, 0, 1, 1}, {"Alpha", "bravo", "charlie", "delta"}},
    };
    for (const Case& c : cases) {
        QComboBox widget;
        SetComboStyle(&widget, c.style);
        ComboBox combo;
        ASSERT_TRUE(combo.SubclassWidget(&widget));
        std::vector<int> indexes;
        for (const char* text : {"delta", "Alpha", "charlie", "bravo"}) {
            const int index = combo.AddString(text);
            combo.SetItemData(index, static_cast<DWORD_PTR>(text[0]));
            indexes.push_back(index);
        }
        EXPECT_EQ(indexes, c.indexes) << c.style;
        QStringList items;
        for (int i = 0; i < combo.GetCount(); ++i)
            items << widget.itemText(i);
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(combo.GetItemData(combo.GetCount() - 1),
                  static_cast<DWORD_PTR>(c.items.back()[0].unicode()));
        EXPECT_EQ(combo.SetCurSel(9), CB_ERR);
        EXPECT_EQ(combo.GetCurSel(), -1);
    }
}

} // namespace

} // namespace tool_bar_combo_test
