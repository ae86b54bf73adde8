/*
 * Drives the settings sheet of the attachments modifier the way a user would and checks what is
 * stored afterwards. Load puts a stored state into the modifier, Configure opens the sheet and
 * runs the given callback on the window, and the callback reads or changes controls and closes the
 * window itself. Configure returns 1 after OK and 0 after Cancel or closing; then Flags, String,
 * Items, StartText and EndText read the stored settings back. What a test needs from the window
 * has to be copied out inside the callback. The default code page lies outside the modifier, so it
 * is cleared after each test.
 */
#include "iterators/AttachModifier.h"
#include "iterators/AttachModifierConfig.h"
#include "iterators/tests/ui/CodePageSupport.h"
#include "iterators/tests/ui/ModifierSheetSupport.h"

#include <QGroupBox>
#include <QToolBar>

#include <utility>

namespace attach_modifier_sheet_test {

using namespace modifier_sheets;
using vlm::ui::testing::Click;

namespace {

class AttachModifierSheet : public ModifierSheet<CKVBAttachModifier, CLSID_KVBAttachModifier> {
protected:
    AttachModifierSheet() : ModifierSheet("AttachmentsModifier") {}
    // The default code page would otherwise outlive the test that set it and change what the sheet
    // proposes in the next one.
    void TearDown() override { SetDefaultCodePage(std::nullopt); }
};

TEST_F(AttachModifierSheet, ShowsTheSettingsAndWritesThemBackExactlyOnOk) {
    // The flags 0x7F010033 split into action 3 in the lowest digit, the two check boxes 0x10 and
    // 0x20, encoding 1 at 0x10000, and 0x7F000000, for which the page has no control.
    Load(Stored()
             .Flags(0x7F010033)
             .String("/srv/report.txt\r\n<%Folder%>/*.pdf")
             .Properties({"CustomMask='*.exe'", "CodePage=1252"})
             .StartText("Dear <%Name%>,\nsee below.")
             .EndText("note.txt"));
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Attachments Modifier");
        EXPECT_EQ(Tabs(window), std::vector<std::string>{"General"});
        auto* actions = Control<QComboBox>(window, IDC_KVB_ATTACH_ACTION);
        ASSERT_EQ(actions->count(), 4);
        EXPECT_EQ(actions->itemText(1), "Delete Custom Attachments");
        // The position in the list is the stored action number, and the encoding list works the
        // same way at bit 16: selecting item 2 below is stored as 0x20000.
        EXPECT_EQ(Selected(window, IDC_KVB_ATTACH_ACTION), 3);
        EXPECT_EQ(Text(window, IDC_KVB_ATTACH_MASK), "*.exe");
        EXPECT_EQ(Control<QGroupBox>(window, IDC_KVB_ATTACH_TEXT_GROUP)->title(), "Text Attachment");
        EXPECT_EQ(Text(window, IDC_KVB_ATTACH_TEXT), "Dear <%Name%>,\nsee below.");
        EXPECT_TRUE(Checked(window, IDC_KVB_ATTACH_USE_NAME));
        EXPECT_EQ(Text(window, IDC_KVB_ATTACH_NAME), "note.txt");
        EXPECT_EQ(Control<QComboBox>(window, IDC_KVB_ATTACH_ENCODING)->itemText(2), "Base 64");
        EXPECT_EQ(Selected(window, IDC_KVB_ATTACH_ENCODING), 1);
        EXPECT_EQ(SelectedCodePage(window, IDC_KVB_ATTACH_CODE_PAGE), 1252);
        // The stored list is split at its line ends, CR LF and LF alike, and the grid adds one
        // empty row at the end for a further file.
        EXPECT_EQ(Rows(window, IDC_KVB_ATTACH_FILES),
                  (std::vector<std::string>{"/srv/report.txt", "<%Folder%>/*.pdf", ""}));
        EXPECT_EQ(Grid(window, IDC_KVB_ATTACH_FILES).GetItemText(0, 0), "Setup File Attachments");
        EXPECT_EQ(Grid(window, IDC_KVB_ATTACH_FILES).GetItemState(1, 0) & 0x1000, 0x1000u) << "a file cell";
        EXPECT_TRUE(Checked(window, IDC_KVB_ATTACH_EIGHT_BIT));

        // With action 3 the mask and the file grid are disabled, yet changes to them must be
        // stored too: OK writes back what the controls hold, whether the chosen action uses them
        // or not.
        SetText(window, IDC_KVB_ATTACH_MASK, "*.scr");
        SetText(window, IDC_KVB_ATTACH_TEXT, "Total: <%Sum%>");
        // The box was on, so this click turns it off and disables the name. The name set next is
        // still stored, and only the flag says that it is unused.
        EXPECT_TRUE(Click(&window, IDC_KVB_ATTACH_USE_NAME));
        SetText(window, IDC_KVB_ATTACH_NAME, "unused.txt");
        Select(window, IDC_KVB_ATTACH_ENCODING, 2);
        SelectCodePage(window, IDC_KVB_ATTACH_CODE_PAGE, 28592);
        Grid(window, IDC_KVB_ATTACH_FILES).SetItemText(1, 0, "");
        EXPECT_TRUE(Click(&window, IDC_KVB_ATTACH_EIGHT_BIT));
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(Flags(), 0x20003) << "action and encoding; bits the page does not show dropped";
    // Grid row 0 is the heading, so row 1 was "/srv/report.txt", which is now gone. The empty last
    // row is not written, and the remaining file ends in a plain LF although the stored list used
    // CR LF.
    EXPECT_EQ(String(), "<%Folder%>/*.pdf\n");
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"CustomMask='*.scr'", u"CodePage=28592"}));
    EXPECT_EQ(StartText(), "Total: <%Sum%>");
    EXPECT_EQ(EndText(), "unused.txt");
    EXPECT_EQ(Source(), 0) << "not on the page";
    EXPECT_TRUE(RememberedSize());
}

// Each control's rule as the user changes the action and the name box.
TEST_F(AttachModifierSheet, TheControlsFollowTheActionAndTheNameBox) {
    // One switch for each control, in the order in which the callback below fills them in; the two
    // lists have to be changed together.
    struct State {
        bool mask, text, useName, name, encoding, codePage, grid, toolbar, eightBit;
        bool operator==(const State&) const = default;
    };
    // Flags 2 leaves the name box off, so a click turns it on. The name is enabled only with
    // action 3 and the box on: with action 1 the box itself is disabled, and the click must change
    // nothing.
    const struct Case {
        int action;
        bool clickName;
        State state;
    } cases[] = {
        {0, false, {false, false, false, false, false, false, false, false, false}},
        {1, false, {true, false, false, false, false, false, false, false, false}},
        {2, false, {false, false, false, false, false, false, true, true, true}},
        {3, false, {false, true, true, false, true, true, false, false, true}},
        {3, true, {false, true, true, true, true, true, false, false, true}},
        {1, true, {true, false, false, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        // Loaded anew for each case, so that no click carries over. The case for action 2 selects
        // what is already shown and so checks the state the sheet opens with.
        Load(Stored().Flags(2));
        State state{};
        Configure(1, [&](QDialog& window) {
            Select(window, IDC_KVB_ATTACH_ACTION, c.action);
            if (c.clickName)
                Click(&window, IDC_KVB_ATTACH_USE_NAME);
            const auto on = [&](int id) { return Enabled(window, id); };
            // The tool bar is found by its type, as the only one of the nine that is not looked up
            // by a control id.
            state = {on(IDC_KVB_ATTACH_MASK),     on(IDC_KVB_ATTACH_TEXT),
                     on(IDC_KVB_ATTACH_USE_NAME), on(IDC_KVB_ATTACH_NAME),
                     on(IDC_KVB_ATTACH_ENCODING), on(IDC_KVB_ATTACH_CODE_PAGE),
                     on(IDC_KVB_ATTACH_FILES),    window.findChild<QToolBar*>()->isEnabled(),
                     on(IDC_KVB_ATTACH_EIGHT_BIT)};
            window.reject();
        });
        EXPECT_TRUE(state == c.state) << "action " << c.action << (c.clickName ? " with the name box" : "");
    }
}

// "CodePage" 0 proposes the registry's default code page, else the system's; a code page the list
// does not hold selects nothing, and OK then keeps what was stored.
TEST_F(AttachModifierSheet, TheCodePageListProposesADefaultAndKeepsAnUnknownOne) {
    // The system's code page differs between machines, so it is asked for and not written down as
    // a number.
    const auto ansi = static_cast<LONG>(GetACP());
    // A proposed code page becomes a stored one on OK: 0 with the default 1250 is stored as 1250.
    // A default of 0 counts as none and gives way to the system's. The default 424242 is not in
    // the list, so nothing is selected and the stored 0 stays. A stored value other than 0 is
    // never replaced by the default, not even the unlisted -5.
    const struct Case {
        std::optional<LONG> stored;
        std::optional<LONG> defaultCodePage;
        LONG selected; // -1: nothing
        LONG kept;
    } cases[] = {
        {std::nullopt, 1250, 1250, 1250},         {0, 1250, 1250, 1250},    {0, 0, ansi, ansi},
        {std::nullopt, std::nullopt, ansi, ansi}, {1251, 1250, 1251, 1251}, {0, 424242, -1, 0},
        {99999, std::nullopt, -1, 99999},         {-5, 1250, -1, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored.value_or(-1)) + " / " +
                     std::to_string(c.defaultCodePage.value_or(-1)));
        Stored stored = Stored().Flags(3);
        // No property at all and a stored 0 are separate cases that must behave alike, so the
        // property is left out here and not written as 0.
        if (c.stored)
            stored.properties = {"CodePage=" + std::to_string(*c.stored)};
        Load(stored);
        SetDefaultCodePage(c.defaultCodePage);
        LONG selected = 0;
        std::size_t listed = 0;
        Configure(1, [&](QDialog& window) {
            selected = SelectedCodePage(window, IDC_KVB_ATTACH_CODE_PAGE);
            listed = ItemData(window, IDC_KVB_ATTACH_CODE_PAGE).size();
            Click(&window, IDOK);
        });
        EXPECT_EQ(selected, c.selected);
        // Makes sure the list was filled. In an empty list nothing could be selected either, and
        // the cases expecting -1 would pass for the wrong reason.
        EXPECT_GT(listed, 10u);
        // CodePage comes first even where nothing was stored, because opening the sheet creates
        // it, while CustomMask is added only by OK.
        EXPECT_EQ(Items(), (std::vector<std::u16string>{
                               u"CodePage=" + vlm::test::Shown(*vlm::Variant(c.kept)), u"CustomMask=''"}))
            << "an empty mask is stored as the page shows it";
    }
}

// Values the lists do not hold show no selection; OK without a new choice keeps them.
TEST_F(AttachModifierSheet, AnActionOrEncodingWithoutAnItemStays) {
    // 0x50005 has action 5 and encoding 5, neither of them in the lists; 0xF0031 has the known
    // action 1 with encoding 15, and 0x2000C the unknown action 12 with encoding 2. Each side must
    // be kept or shown independently of the other.
    const struct Case {
        LONG flags;
        int action, encoding;
    } cases[] = {{0x50005, -1, -1}, {0xF0031, 1, -1}, {0x2000C, -1, 2}};
    for (const Case& c : cases) {
        Load(Stored().Flags(c.flags).Properties({"CodePage=1252"}));
        int action = 0, encoding = 0;
        Configure(1, [&](QDialog& window) {
            action = Selected(window, IDC_KVB_ATTACH_ACTION);
            encoding = Selected(window, IDC_KVB_ATTACH_ENCODING);
            Click(&window, IDOK);
        });
        EXPECT_EQ(action, c.action);
        EXPECT_EQ(encoding, c.encoding);
        // The mask covers what the page handles: 0xF for the action, 0x30 for the two boxes and
        // 0xF0000 for the encoding. The three cases lie wholly inside it, so their flags must come
        // back unchanged.
        EXPECT_EQ(Flags(), c.flags & 0xF003F) << std::hex << c.flags;
    }
}

TEST_F(AttachModifierSheet, CancelChangesNothingButCreatesTheCodePageWord) {
    // CodePage is stored beforehand, so opening the sheet has nothing to create and the saved
    // state can be compared as a whole.
    Load(Stored().Flags(0x10013).String("a.txt").Properties({"CodePage=1252"}).StartText("t").EndText("n"));
    std::string before = Saved();
    const auto edit = [](QDialog& window) {
        Select(window, IDC_KVB_ATTACH_ACTION, 1);
        SetText(window, IDC_KVB_ATTACH_MASK, "*.bat");
        SelectCodePage(window, IDC_KVB_ATTACH_CODE_PAGE, 1250);
    };
    EXPECT_EQ(Configure(1,
                        [&](QDialog& window) {
                            edit(window);
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Saved(), before);

    // Without a stored CodePage, opening the sheet adds one with the value 0, and Cancel does not
    // take it back. Closing the window must discard the edits just as the Cancel button does.
    Load(Stored().Flags(1));
    EXPECT_EQ(Configure(1,
                        [&](QDialog& window) {
                            edit(window);
                            window.close();
                        }),
              0);
    EXPECT_EQ(Items(), std::vector<std::u16string>{u"CodePage=0"}) << "no CustomMask made up";
    EXPECT_EQ(Flags(), 1);
}

// The action, the mask, the group, the text and the grid widen; the controls below keep to the bottom.
TEST_F(AttachModifierSheet, TheSheetResizesAndRemembersItsSize) {
    QSize grown;
    Configure(1, [&](QDialog& window) {
        // The three marks after the id stand for wider, taller and moved down. Only the grid takes
        // up the added height, so the box below it moves down without growing.
        grown = ExpectGrowth(window, {{IDC_KVB_ATTACH_ACTION, Change::Yes, Change::No, Change::No},
                                      {IDC_KVB_ATTACH_MASK, Change::Yes, Change::No, Change::No},
                                      {IDC_KVB_ATTACH_TEXT_GROUP, Change::Yes, Change::No, Change::No},
                                      {IDC_KVB_ATTACH_TEXT, Change::Yes, Change::No, Change::No},
                                      {IDC_KVB_ATTACH_FILES, Change::Yes, Change::Yes, Change::No},
                                      {IDC_KVB_ATTACH_EIGHT_BIT, Change::Any, Change::No, Change::Yes}});
        window.reject();
    });
    // The size is remembered although the window was rejected: unlike the settings, it does not
    // depend on OK.
    EXPECT_EQ(OpeningSize(), grown);
}

TEST_F(AttachModifierSheet, ControlsCarryTheirHelpIdsAndTopic) {
    CKVBAttachModifierConfig page;
    std::vector<DWORD> controls;
    // The map is a flat list of pairs, control id and then help id, and a control id of 0 ends it.
    for (const DWORD* map = page.GetHelpIdMap(); map[0] != 0; map += 2) {
        // The shift binds tighter than the or, so 1070 goes into the upper half beside the top bit
        // and the control id fills the lower half: control 756, or 0x2F4, has the help id
        // 0x842E02F4.
        EXPECT_EQ(map[1], 0x80000000u | 1070u << 16 | map[0]);
        controls.push_back(map[0]);
    }
    EXPECT_EQ(controls,
              (std::vector<DWORD>{756, 757, 769, 211, 759, 760, 763, 764, 765, 761, 766, 768, 762, 767}));
    EXPECT_STREQ(page.GetHelpPage(), "html/AttachmentsModifier.htm");
}

} // namespace

} // namespace attach_modifier_sheet_test
