// The Simple Modifier's sheet over a modifier loaded from its text form: the source list, the eleven
// action boxes and what OK and Cancel store.
#include "iterators/SimpleModifier.h"
#include "iterators/SimpleModifierConfig.h"
#include "iterators/tests/ui/SheetTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <QTextEdit>

#include <map>

namespace {

using vlm::ui::testing::Click;

constexpr int kSource = IDC_KVB_SIMPLEMOD_SOURCE;
constexpr int kName = IDC_KVB_SIMPLEMOD_SOURCE_NAME;

// Loads a modifier from text, lets Configure run its sheet, and reads the result back through the
// component's interfaces rather than from the controls.
class SimpleModifierSheet : public LoadedComponentSheet {
protected:
    // Builds the component's text form with the three values the tests vary. The name goes between
    // single quotes just as given, with no escaping. StartText holds a marker that Read doesn't
    // return, so a test has to look for it in the saved text.
    ComPtr<IUnknown> Modifier(LONG source, const std::string& sourceName, LONG flags) {
        return Load({
            "component {9F4E3427-AA55-441B-B2DE-B65A9E2F84BD}",
            "{",
            " component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}",
            " {",
            "  RenderTitle='Tidy'",
            "  ScriptName='SimpleModifier1'",
            "  Category=512",
            "  Flags=" + std::to_string(flags),
            "  InternalScriptName='SimpleModifier'",
            " }",
            " Source=" + std::to_string(source),
            " SourceName='" + sourceName + "'",
            " StartText='kept'",
            " EndText=''",
            "}",
        });
    }
    // The defaulted comparison covers all three members, so one EXPECT_EQ also catches a change to
    // a setting the test didn't mean to touch.
    struct Settings {
        LONG source;
        std::string sourceName;
        LONG flags;
        bool operator==(const Settings&) const = default;
    };
    // Source and name come from the modifier itself, the flags from its descriptor.
    static Settings Read(IUnknown* component) {
        ComPtr<IKVBModifier> modifier;
        QueryInterfaceTo(component, modifier);
        Settings settings{};
        modifier->get_Source(&settings.source);
        vlm::Bstr name;
        modifier->get_SourceName(name.ReleaseAndGetAddressOf());
        settings.sourceName = vlm::WideToAnsi(name.View());
        DescriptorOf<IKVBModifier>(component)->get_Flags(&settings.flags);
        return settings;
    }

    // As a fixture member it is in place before a test body calls Load and outlives the component
    // pointers local to that body.
    ScopedClass modifierClass = ScopedClass::Of<CKVBSimpleModifier>(CLSID_KVBSimpleModifier);
};

TEST_F(SimpleModifierSheet, ShowsTheSettingsAndStoresTheEditsOnOk) {
    // The word ticks three boxes: 0x4000 is box 790, 0x80 is 787 and 0x10 is 791.
    const ComPtr<IUnknown> modifier = Modifier(6, "X-Tag", 0x4000 | 0x80 | 0x10);
    const LONG flags = Configure(modifier.Get(), 1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Simple Modifier");
        EXPECT_EQ(window.findChild<QTabWidget*>()->count(), 1);
        EXPECT_EQ(window.findChild<QTabWidget*>()->tabText(0), "General");
        EXPECT_EQ(Control<QComboBox>(window, kSource)->currentText(), "Header Field");
        EXPECT_EQ(Control<QTextEdit>(window, kName)->toPlainText(), "X-Tag");
        EXPECT_TRUE(Enabled(window, kName));
        EXPECT_TRUE(Checked(window, 790));
        EXPECT_TRUE(Checked(window, 787));
        EXPECT_TRUE(Checked(window, 791));
        EXPECT_FALSE(Checked(window, 786));
        EXPECT_TRUE(Click(&window, 790)); // New Line Characters off
        EXPECT_TRUE(Click(&window, 792)); // Lowercase on
        EXPECT_TRUE(Click(&window, 793)); // Uppercase on too: the boxes never clear each other
        EXPECT_TRUE(Checked(window, 792));
        Select(window, kSource, 11);
        Control<QTextEdit>(window, kName)->setPlainText("order id!");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    // Box 790 took off 0x4000, while 792 and 793 added 0x100 and 0x400. List position 11 is stored
    // as source 7, for which the typed name loses its blank and exclamation mark.
    EXPECT_EQ(Read(modifier.Get()), (Settings{7, "orderid", 0x80 | 0x10 | 0x100 | 0x400}));
    // The sheet must leave alone the settings it doesn't edit.
    EXPECT_NE(Saved(modifier.Get()).find("StartText='kept'"), std::string::npos);
    EXPECT_TRUE(KeepsSize("SimpleModifier"));
}

// Each box stands for its own bit both ways; bits no box shows are dropped on OK.
TEST_F(SimpleModifierSheet, EachBoxEditsItsOwnBitAndOtherBitsAreDropped) {
    // Control ids with their bits, which together fill 0x10 to 0x4000 without a gap.
    const std::map<int, LONG> boxes = {{787, 0x80},  {788, 0x200},  {786, 0x20},   {789, 0x40},
                                       {796, 0x800}, {797, 0x1000}, {798, 0x2000}, {790, 0x4000},
                                       {792, 0x100}, {793, 0x400},  {791, 0x10}};
    // Bits on both sides of the range the boxes cover: 0, 3, 15, 16 and 31. The cast is there
    // because 0x80000001 is larger than the highest positive LONG.
    constexpr LONG kForeign = static_cast<LONG>(0x80000001) | 0x8 | 0x8000 | 0x10000;
    for (const auto& [id, bit] : boxes) {
        const ComPtr<IUnknown> modifier = Modifier(0, "", bit | kForeign);
        std::vector<int> ticked;
        Configure(modifier.Get(), 1, [&](QDialog& window) {
            for (const auto& [other, unused] : boxes)
                if (Checked(window, other))
                    ticked.push_back(other);
            EXPECT_TRUE(Click(&window, id));
            EXPECT_TRUE(Click(&window, IDOK));
        });
        // One ticked box means that the foreign bits tick nothing. The click then clears that box,
        // so OK has to store 0: for 787, the loaded 0x80 goes with the click and the rest is
        // dropped.
        EXPECT_EQ(ticked, std::vector<int>{id}) << std::hex << bit;
        EXPECT_EQ(Read(modifier.Get()).flags, 0) << "cleared " << id;

        // The other direction starts from an empty word, where one click must set this bit and no
        // other.
        const ComPtr<IUnknown> fresh = Modifier(0, "", 0);
        Configure(fresh.Get(), 1, [&](QDialog& window) {
            EXPECT_TRUE(Click(&window, id));
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(Read(fresh.Get()).flags, bit) << "ticked " << id;
    }
}

// The list position of each stored source, the name field's state, and what OK stores untouched.
TEST_F(SimpleModifierSheet, SourcesMapBothWaysAndUnknownOnesShowNoEntry) {
    // Position -1 means that the list shows no entry. The order isn't numeric: sources 10 and 11
    // sit at positions 2 and 3, and 13 comes before 12.
    const struct Case {
        LONG source;
        int position;
        bool nameEnabled;
    } cases[] = {
        {0, 0, false},   {1, 1, false},  {2, 4, false},   {3, 5, false},   {4, 6, false},  {5, 7, false},
        {6, 8, true},    {7, 11, true},  {8, -1, false},  {9, -1, false},  {10, 2, false}, {11, 3, false},
        {12, 10, false}, {13, 9, false}, {14, -1, false}, {-1, -1, false},
    };
    for (const Case& c : cases) {
        const ComPtr<IUnknown> modifier = Modifier(c.source, "X-Name", 0);
        // Neither start value can match the expectation, -2 being no position and enabled being
        // the opposite of the expected state, so the checks fail if the lambda never runs.
        int shown = -2;
        bool enabled = !c.nameEnabled;
        Configure(modifier.Get(), 1, [&](QDialog& window) {
            shown = Control<QComboBox>(window, kSource)->currentIndex();
            enabled = Enabled(window, kName);
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(shown, c.position) << c.source;
        EXPECT_EQ(enabled, c.nameEnabled) << c.source;
        // Only a variable's name goes into the script bare, so only it is reduced to an identifier.
        EXPECT_EQ(Read(modifier.Get()), (Settings{c.source, c.source == 7 ? "XName" : "X-Name", 0}))
            << c.source;
    }
    // The table above read the other way, indexed by list position: position 9 stores 13 and
    // position 10 stores 12.
    const LONG stored[] = {0, 1, 10, 11, 2, 3, 4, 5, 6, 13, 12, 7};
    for (int position = 0; position < 12; ++position) {
        // Source 9 has no entry, so choosing any position is a real change, position 0 included,
        // and a source left unstored can't pass for a match.
        const ComPtr<IUnknown> modifier = Modifier(9, "", 0);
        Configure(modifier.Get(), 1, [&](QDialog& window) {
            Select(window, kSource, position);
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(Read(modifier.Get()).source, stored[position]) << position;
    }
}

TEST_F(SimpleModifierSheet, CancelAndAReadOnlySheetChangeNothing) {
    const ComPtr<IUnknown> modifier = Modifier(7, "Kept", 0x30);
    const std::string before = Saved(modifier.Get());
    // Each edit differs from what was loaded: source 7 would become 6, the name would change, box
    // 786 would lose 0x20 and 798 would add 0x2000.
    const auto edit = [](QDialog& window) {
        Select(window, kSource, 8);
        Control<QTextEdit>(window, kName)->setPlainText("Changed");
        Click(&window, 786);
        Click(&window, 798);
    };
    EXPECT_EQ(Configure(modifier.Get(), 1,
                        [&](QDialog& window) {
                            edit(window);
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    EXPECT_EQ(Configure(modifier.Get(), 0,
                        [&](QDialog& window) {
                            edit(window);
                            // Click reports false because OK is disabled, so the dialog is still
                            // open and has to be ended by reject.
                            EXPECT_FALSE(Click(&window, IDOK));
                            window.reject();
                        }),
              0);
    // Compares the whole text after both runs, so it also covers settings that Read leaves out.
    EXPECT_EQ(Saved(modifier.Get()), before);
}

TEST_F(SimpleModifierSheet, ControlsCarryTheirHelpIds) {
    CKVBSimpleModifierConfig page;
    std::map<DWORD, DWORD> ids;
    // The pairs go into a map, so their order doesn't matter here, and a missing control makes
    // at() throw and fails the test.
    for (const DWORD* map = page.GetHelpIdMap(); map[0] != 0; map += 2)
        ids[map[0]] = map[1];
    // The value is 0x80000000 with the dialog number in the upper half and the control id in the
    // lower: 0x412 is 1042 and 0x11D is 285. The action boxes use 0x430, or 1072.
    EXPECT_EQ(ids.at(285), 0x8412011Du);
    EXPECT_EQ(ids.at(217), 0x841200D9u);
    EXPECT_EQ(ids.at(787), 0x84300313u);
    EXPECT_EQ(ids.at(795), 0x8430031Bu);
    EXPECT_EQ(ids.at(794), 0x8430031Au);
    // Walks the page's own action table, so an action added there without a help id fails here.
    for (const CKVBSimpleModifierConfig::Action& action : CKVBSimpleModifierConfig::kActions)
        EXPECT_EQ(ids.at(static_cast<DWORD>(action.id)), 0x84300000u | static_cast<DWORD>(action.id));
    EXPECT_STREQ(page.GetHelpPage(), "html/SimpleModifier.htm");
}

} // namespace
