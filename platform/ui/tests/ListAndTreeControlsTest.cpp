#include "platform/ui/CheckListBox.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/TreeCtrl.h"
#include "platform/ui/WaitCursor.h"

#include <QListWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace list_and_tree_controls_test {

using namespace vlm::ui;

namespace {

std::vector<std::string> Texts(const CheckListBox& list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list.GetCount(); ++i)
        texts.push_back(list.GetText(i) + (list.GetCheck(i) ? "*" : ""));
    return texts;
}

TEST(CheckListBox, SortedListsOrderWithoutCaseAndKeepChecksWithTheirItems) {
    QWidget window;
    CheckListBox sorted, unsorted;
    ASSERT_TRUE(sorted.SubclassWidget(CreateCheckListControl(&window)));
    ASSERT_TRUE(unsorted.SubclassWidget(CreateCheckListControl(&window, 0)));
    for (const char* text : {"b", "C", "a", "B"}) {
        const int at = sorted.AddString(text);
        EXPECT_EQ(sorted.GetText(at), text);
        if (std::string(text) == "C")
            sorted.SetCheck(at, 1);
        unsorted.AddString(text);
    }
    // An equal name goes after the ones there, so the first of two spellings stays first.
    EXPECT_EQ(Texts(sorted), (std::vector<std::string>{"a", "b", "B", "C*"}));
    EXPECT_EQ(Texts(unsorted), (std::vector<std::string>{"b", "C", "a", "B"}));
    EXPECT_EQ(sorted.GetText(9), "");
    EXPECT_EQ(sorted.GetCheck(-1), 0);
    sorted.SetCheck(9, 1); // nothing to check
    EXPECT_EQ(Texts(sorted).back(), "C*");
}

TEST(CheckListBox, WithoutAControlItAnswersEmpty) {
    CheckListBox list;
    EXPECT_EQ(list.AddString("x"), -1);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(ImageList, CutsTheStripAndMakesTheMaskTransparent) {
    QImage strip(40, 16, QImage::Format_RGB32);
    strip.fill(Qt::white);
    strip.setPixelColor(3, 4, Qt::red);
    strip.setPixelColor(16 + 5, 6, Qt::blue);
    ImageList images(16, 16);
    EXPECT_EQ(images.Add(strip, Qt::white), 0);
    // 40 pixels make two whole images; the 8 left over are dropped.
    EXPECT_EQ(images.GetImageCount(), 2);
    EXPECT_EQ(images.Image(0).pixelColor(3, 4), QColor(Qt::red));
    EXPECT_EQ(images.Image(0).pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(images.Image(1).pixelColor(5, 6), QColor(Qt::blue));
    EXPECT_EQ(images.Add(strip, Qt::white), 2) << "a second strip follows the first";
    EXPECT_TRUE(images.Image(4).isNull());
    EXPECT_TRUE(images.Icon(-1).isNull());
    EXPECT_EQ(images.Add(QImage(8, 16, QImage::Format_RGB32), Qt::white), -1) << "narrower than one image";
}

TEST(TreeCtrl, ItemsCarryTextImageAndDataAndAreWalkedInOrder) {
    QWidget window;
    TreeCtrl tree;
    ASSERT_TRUE(tree.SubclassWidget(CreateTreeControl(&window)));
    ImageList images(16, 16);
    QImage strip(32, 16, QImage::Format_RGB32);
    strip.fill(Qt::green);
    images.Add(strip, Qt::white);
    tree.SetImageList(&images);
    EXPECT_EQ(tree.GetChildItem(TVI_ROOT), nullptr);
    const HTREEITEM root = tree.InsertItem("Root", 0);
    const HTREEITEM first = tree.InsertItem("First", 1, root);
    const HTREEITEM second = tree.InsertItem("Second", 1, root);
    const HTREEITEM other = tree.InsertItem("Other", 0);
    tree.SetItemData(second, -2);
    EXPECT_EQ(tree.GetChildItem(TVI_ROOT), root);
    EXPECT_EQ(tree.GetNextSiblingItem(root), other);
    EXPECT_EQ(tree.GetNextSiblingItem(other), nullptr);
    EXPECT_EQ(tree.GetChildItem(root), first);
    EXPECT_EQ(tree.GetNextSiblingItem(first), second);
    EXPECT_EQ(tree.GetNextSiblingItem(second), nullptr);
    EXPECT_EQ(tree.GetItemText(second), "Second");
    EXPECT_EQ(tree.GetItemImage(second), 1);
    EXPECT_EQ(tree.GetItemData(first), 0) << "new items carry 0";
    EXPECT_EQ(tree.GetItemData(second), -2);
    EXPECT_FALSE(second->icon(0).isNull());
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
    tree.SelectItem(second);
    EXPECT_EQ(tree.GetSelectedItem(), second);
    tree.Expand(root);
    EXPECT_TRUE(root->isExpanded());
}

TEST(WaitCursor, NestsAndRestores) {
    EXPECT_FALSE(IsWaitCursorShown());
    {
        const WaitCursor outer;
        {
            const WaitCursor inner;
            EXPECT_TRUE(IsWaitCursorShown());
        }
        EXPECT_TRUE(IsWaitCursorShown());
    }
    EXPECT_FALSE(IsWaitCursorShown());
}

} // namespace

} // namespace list_and_tree_controls_test
