/*
 * Drives the settings sheet of the message parts modifier and checks what the modifier holds
 * afterwards. A test that checks stored values calls Load first, then Configure, whose callback
 * acts as the user and has to end the sheet by OK, cancel or close. Accessors such as Flags, Items
 * and Saved then read the result. The action, the encoding and the 8-bit box share one flags word,
 * while the content type and the code page are named properties. The default code page is state
 * outside the modifier, so the fixture resets it after every test.
 */
#include "iterators/SourceModifier.h"
#include "iterators/SourceModifierConfig.h"
#include "iterators/tests/ui/CodePageSupport.h"
#include "iterators/tests/ui/ModifierSheetSupport.h"

namespace source_modifier_sheet_test {

using namespace modifier_sheets;
using vlm::ui::testing::Click;

namespace {

class SourceModifierSheet : public ModifierSheet<CKVBSourceModifier, CLSID_KVBSourceModifier> {
protected:
    SourceModifierSheet() : ModifierSheet("MessagePartsModifier") {}
    // Clears the default code page that a test may have set, so that it cannot decide what the
    // list proposes in a later test.
    void TearDown() override { SetDefaultCodePage(std::nullopt); }
};

TEST_F(SourceModifierSheet, ShowsTheSettingsAndWritesThemBackExactlyOnOk) {
    // 0x7FFF1015 packs three settings: the low digit 5 is the action, 0x10 the 8-bit box and
    // 0x1000 encoding 1. The upper bits 0x7FFF0000 have no control on the page and are there to
    // show that OK drops them.
    Load(Stored()
             .Flags(0x7FFF1015)
             .String("<p><%Note%></p>")
             .Properties({"MimeType='text/html'", "CodePage=1250"})
             .Source(3)
             .SourceName("kept")
             .StartText("start")
             .EndText("end"));
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Message Parts Modifier");
        EXPECT_EQ(Tabs(window), std::vector<std::string>{"General"});
        auto* actions = Control<QComboBox>(window, IDC_KVB_PARTS_ACTION);
        ASSERT_EQ(actions->count(), 8);
        EXPECT_EQ(actions->itemText(4), "Add New Alternative Message Part");
        EXPECT_EQ(actions->itemText(7), "Keep Alternative Message Part");
        EXPECT_EQ(Selected(window, IDC_KVB_PARTS_ACTION), 5);
        EXPECT_EQ(Text(window, IDC_KVB_PARTS_TYPE), "text/html");
        EXPECT_EQ(Text(window, IDC_KVB_PARTS_BODY), "<p><%Note%></p>");
        EXPECT_EQ(Selected(window, IDC_KVB_PARTS_ENCODING), 1);
        EXPECT_EQ(SelectedCodePage(window, IDC_KVB_PARTS_CODE_PAGE), 1250);
        EXPECT_TRUE(Checked(window, IDC_KVB_PARTS_EIGHT_BIT));

        Select(window, IDC_KVB_PARTS_ACTION, 0);
        SetText(window, IDC_KVB_PARTS_TYPE, "text/plain");
        SetText(window, IDC_KVB_PARTS_BODY, "Total: <%Sum%>\nBye");
        Select(window, IDC_KVB_PARTS_ENCODING, 2);
        SelectCodePage(window, IDC_KVB_PARTS_CODE_PAGE, 65001);
        // Action 0 builds a part, so the box is enabled and takes the click. It was checked on
        // loading, so this clears bit 0x10.
        EXPECT_TRUE(Click(&window, IDC_KVB_PARTS_EIGHT_BIT));
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    // Action 0, encoding 2 shifted to 0x2000 and a cleared box leave just 0x2000 of the word
    // loaded.
    EXPECT_EQ(Flags(), 0x2000) << "action, encoding and box; other bits dropped";
    EXPECT_EQ(String(), "Total: <%Sum%>\nBye");
    // The properties keep the order in which they were loaded; OK replaces their values in place.
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"MimeType='text/plain'", u"CodePage=65001"}));
    EXPECT_EQ(Source(), 3) << "the page edits none of the modifier properties";
    EXPECT_EQ(SourceName(), "kept");
    EXPECT_EQ(StartText(), "start");
    EXPECT_EQ(EndText(), "end");
    EXPECT_TRUE(RememberedSize());
}

// The body, encoding, code page and 8-bit box serve only the actions that build a part; values the
// lists do not hold show no selection and stay.
TEST_F(SourceModifierSheet, TheBuildControlsFollowTheActionAndUnknownValuesStay) {
    // Every action starts from flags 0, so the saved word equals the action's index only if
    // choosing it sets nothing else.
    for (int action = 0; action < 8; ++action) {
        Load(Stored().Flags(0));
        std::vector<bool> enabled;
        Configure(1, [&](QDialog& window) {
            Select(window, IDC_KVB_PARTS_ACTION, action);
            for (const int id : {IDC_KVB_PARTS_BODY, IDC_KVB_PARTS_ENCODING, IDC_KVB_PARTS_CODE_PAGE,
                                 IDC_KVB_PARTS_EIGHT_BIT})
                enabled.push_back(Enabled(window, id));
            // The content type is editable for all eight actions, unlike the four controls
            // collected above.
            EXPECT_TRUE(Enabled(window, IDC_KVB_PARTS_TYPE));
            Click(&window, IDOK);
        });
        // Actions 0, 1, 4 and 5 build a part; for 2, 3, 6 and 7 all four controls must be
        // disabled.
        const bool builds = action == 0 || action == 1 || action == 4 || action == 5;
        EXPECT_EQ(enabled, std::vector<bool>(4, builds)) << action;
        EXPECT_EQ(Flags(), action);
    }
    // An index of -1 means no selection. 0x9 has an unknown action 9 with encoding 0; 0x301F has
    // an unknown action 15 and encoding 3 with the box set; 0x5012 has the known action 2 but an
    // unknown encoding 5. OK without an edit must return each word unchanged.
    const struct Case {
        LONG flags;
        int action, encoding;
    } cases[] = {{0x9, -1, 0}, {0x301F, -1, -1}, {0x5012, 2, -1}};
    for (const Case& c : cases) {
        Load(Stored().Flags(c.flags).Properties({"CodePage=1252"}));
        int action = 0, encoding = 0;
        Configure(1, [&](QDialog& window) {
            action = Selected(window, IDC_KVB_PARTS_ACTION);
            encoding = Selected(window, IDC_KVB_PARTS_ENCODING);
            Click(&window, IDOK);
        });
        EXPECT_EQ(action, c.action);
        EXPECT_EQ(encoding, c.encoding);
        EXPECT_EQ(Flags(), c.flags) << std::hex << c.flags;
    }
}

// "CodePage" 0 proposes the registry's default code page (stored on OK); an unlisted one stays.
TEST_F(SourceModifierSheet, TheCodePageListProposesADefaultAndKeepsAnUnknownOne) {
    // A null "stored" leaves the properties as Stored sets them up, and a null "kept" means that
    // the system's ANSI code page is expected. With 12345 stored, the default 1251 is not
    // proposed: the list shows no selection and the number survives OK.
    const struct Case {
        const char* stored;
        std::optional<LONG> defaultCodePage;
        LONG selected;
        const char16_t* kept;
    } cases[] = {
        {nullptr, 1251, 1251, u"CodePage=1251"},
        {"CodePage=0", std::nullopt, static_cast<LONG>(GetACP()), nullptr},
        {"CodePage=12345", 1251, -1, u"CodePage=12345"},
    };
    for (const Case& c : cases) {
        Stored stored;
        if (c.stored)
            stored.properties = {c.stored};
        Load(stored);
        SetDefaultCodePage(c.defaultCodePage);
        LONG selected = 0;
        Configure(1, [&](QDialog& window) {
            selected = SelectedCodePage(window, IDC_KVB_PARTS_CODE_PAGE);
            Click(&window, IDOK);
        });
        EXPECT_EQ(selected, c.selected);
        // GetACP depends on the machine, so this expected text has to be built at run time instead
        // of standing in the table.
        const std::u16string kept =
            c.kept ? c.kept : u"CodePage=" + vlm::test::Shown(*vlm::Variant(static_cast<LONG>(GetACP())));
        // CodePage comes first in every case because it is there or created before OK adds the
        // content type.
        EXPECT_EQ(Items(), (std::vector<std::u16string>{kept, u"MimeType=''"}))
            << "the content type is stored as the page shows it";
    }
}

TEST_F(SourceModifierSheet, CancelChangesNothingButCreatesTheCodePageWord) {
    // CodePage is already stored here, so opening the sheet has nothing to create and the saved
    // text must come back identical.
    Load(Stored().Flags(0x1012).String("body").Properties({"MimeType='text/plain'", "CodePage=1252"}));
    const std::string before = Saved();
    const auto edit = [](QDialog& window) {
        Select(window, IDC_KVB_PARTS_ACTION, 6);
        SetText(window, IDC_KVB_PARTS_TYPE, "text/html");
        SetText(window, IDC_KVB_PARTS_BODY, "other");
        // Action 6 builds no part, which disables this box, so the result of the click is not
        // checked.
        Click(&window, IDC_KVB_PARTS_EIGHT_BIT);
    };
    EXPECT_EQ(Configure(1,
                        [&](QDialog& window) {
                            edit(window);
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Saved(), before);

    // Without a stored CodePage, opening the sheet creates it as 0, and closing the window does
    // not take it back. The proposed default is written only by OK.
    Load(Stored().Flags(2));
    EXPECT_EQ(Configure(1,
                        [&](QDialog& window) {
                            edit(window);
                            window.close();
                        }),
              0);
    EXPECT_EQ(Items(), std::vector<std::u16string>{u"CodePage=0"}) << "no MimeType made up";
}

// Both rich edits grow with the sheet; the lists below the body keep to the bottom.
TEST_F(SourceModifierSheet, TheSheetResizesAndRemembersItsSize) {
    QSize grown;
    Configure(1, [&](QDialog& window) {
        grown = ExpectGrowth(window, {{IDC_KVB_PARTS_TYPE, Change::Yes, Change::No, Change::No},
                                      {IDC_KVB_PARTS_BODY, Change::Yes, Change::Yes, Change::No},
                                      {IDC_KVB_PARTS_ENCODING, Change::Yes, Change::No, Change::Yes},
                                      {IDC_KVB_PARTS_EIGHT_BIT, Change::Any, Change::No, Change::Yes}});
        // The sheet is left without OK, so the check below shows that the size is remembered
        // however it ends.
        window.reject();
    });
    EXPECT_EQ(OpeningSize(), grown);
}

TEST_F(SourceModifierSheet, ControlsCarryTheirHelpIdsAndTopic) {
    CKVBSourceModifierConfig page;
    std::vector<DWORD> controls;
    // The map is a list of pairs, control id then help id, ended by a zero control id; hence the
    // step of two.
    for (const DWORD* map = page.GetHelpIdMap(); map[0] != 0; map += 2) {
        // The shift binds tighter than the bitwise or, so the help id is 0x842F0000 with the
        // control id in the low 16 bits: control 1000 (0x3E8) gives 0x842F03E8.
        EXPECT_EQ(map[1], 0x80000000u | 1071u << 16 | map[0]);
        controls.push_back(map[0]);
    }
    EXPECT_EQ(controls.size(), 11u);
    EXPECT_STREQ(page.GetHelpPage(), "html/SourceModifier.htm");
}

} // namespace

} // namespace source_modifier_sheet_test
