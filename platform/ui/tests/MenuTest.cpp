#include "platform/ui/CoolMenu.h"
#include "platform/ui/testing/UiDriving.h"

#include <QPixmap>

#include <gtest/gtest.h>

namespace menu_test {

using namespace vlm::ui;
using vlm::ui::testing::MenuRecorder;

namespace {

// Enables odd ids, checks ids above 100, handles 7 and 8 only when asked to carry them out.
class Owner : public CommandTarget {
public:
    std::vector<UINT> carried;
    BOOL OnCmdMsg(UINT id, int code, CommandState* state) override {
        if (code == CN_UPDATE_COMMAND_UI) {
            if (id == 5)
                return FALSE; // no handler: the item keeps its own state
            state->enabled = id % 2 == 1;
            state->checked = id > 100;
            return TRUE;
        }
        carried.push_back(id);
        return TRUE;
    }
};

std::unique_ptr<PopupMenu> Sample() {
    auto sub = std::make_unique<PopupMenu>();
    sub->AppendMenu(MF_STRING, 101, "Deep");
    sub->AppendMenu(MF_STRING, 102, "Even");
    auto menu = std::make_unique<PopupMenu>();
    menu->AppendMenu(MF_STRING, 3, "Three");
    menu->AppendMenu(MF_GRAYED, 5, "Five");
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendPopup(MF_STRING, std::move(sub), "Sub");
    return menu;
}

TEST(PopupMenu, UpdateHandlersSetEveryItemsStateInsideSubmenusToo) {
    Owner owner;
    auto menu = Sample();
    UpdateMenuItems(*menu, owner);
    EXPECT_EQ(vlm::ui::testing::Describe(*menu),
              (std::vector<std::string>{"Three", "Five (off)", "-", "[Sub]", "  Deep *", "  Even (off) *"}));
}

TEST(PopupMenu, ChosenCommandGoesToTheOwnerUnlessDisabledOrReturned) {
    Owner owner;
    auto menu = Sample();
    UpdateMenuItems(*menu, owner);
    UINT choice = 101;
    MenuRecorder user([&](const PopupMenu&) { return choice; });
    EXPECT_EQ(TrackPopupMenu(*menu, TPM_RIGHTBUTTON, QPoint(3, 4), &owner, nullptr), 1u);
    EXPECT_EQ(user.points.back(), QPoint(3, 4));
    choice = 3;
    EXPECT_EQ(TrackPopupMenu(*menu, TPM_RETURNCMD, QPoint(), &owner, nullptr), 3u);
    for (const UINT ignored : {5u, 102u, 999u, 0u}) {
        choice = ignored;
        EXPECT_EQ(TrackPopupMenu(*menu, 0, QPoint(), &owner, nullptr), 0u) << ignored;
    }
    EXPECT_EQ(owner.carried, (std::vector<UINT>{101}));
}

TEST(PopupMenu, WithoutChooserOrUserNothingIsChosen) {
    Owner owner;
    auto menu = Sample();
    EXPECT_EQ(TrackPopupMenu(*menu, TPM_RETURNCMD, QPoint(), &owner, nullptr), 0u);
    EXPECT_TRUE(owner.carried.empty());
}

TEST(CoolMenu, HookedMenuShowsTheToolbarImagesOfItsCommands) {
    QPixmap red(8, 8);
    red.fill(Qt::red);
    CoolMenu cool;
    cool.LoadToolbar({{101, QIcon(red)}, {3, QIcon(red)}});
    const auto imagesOf = [&] {
        auto menu = Sample();
        std::vector<bool> images;
        MenuRecorder user;
        cool.TrackPopup(*menu, 0, QPoint(), nullptr, nullptr);
        images.push_back(!menu->Items()[0].image.isNull());
        images.push_back(!menu->Items()[1].image.isNull());
        images.push_back(!menu->Items()[3].popup->Items()[0].image.isNull());
        return images;
    };
    EXPECT_EQ(imagesOf(), (std::vector<bool>{false, false, false})) << "not hooked yet";
    QWidget window;
    cool.HookWindow(&window);
    EXPECT_EQ(imagesOf(), (std::vector<bool>{true, false, true}));
}

} // namespace

} // namespace menu_test
