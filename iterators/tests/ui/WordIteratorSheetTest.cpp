// The Word Iterator's sheet over an iterator loaded from its text form: the General page (variables,
// source, the start and end conditions with their option words) and the Advanced page (qualifier,
// delimiters and "AdvancedFlags").
#include "framework/ui/RegexpFlagsDialog.h"
#include "iterators/WordIterator.h"
#include "iterators/WordIteratorAdvancedConfigDialog.h"
#include "iterators/WordIteratorConfigDialog.h"
#include "iterators/tests/ui/SheetTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>

#include <map>

namespace word_iterator_sheet_test {

namespace {

using vlm::ui::testing::Click;
using vlm::ui::testing::CommandAt;
using vlm::ui::testing::MenuRecorder;
using vlm::ui::testing::ScopedModalDriver;

// Short names for the General page's controls, which keep the case tables below readable. The
// start and end sides have matching sets; kIgnoreEmpty belongs to neither.
constexpr int kStartMode = IDC_KVB_WORDITER_START_MODE, kStartText = IDC_KVB_WORDITER_START_TEXT,
              kStartCase = IDC_KVB_WORDITER_START_MATCH_CASE, kStartRegexp = IDC_KVB_WORDITER_START_REGEXP,
              kStartInclude = IDC_KVB_WORDITER_START_INCLUDE,
              kStartSpaces = IDC_KVB_WORDITER_START_REMOVE_SPACES, kEndMode = IDC_KVB_WORDITER_END_MODE,
              kEndText = IDC_KVB_WORDITER_END_TEXT, kEndCase = IDC_KVB_WORDITER_END_MATCH_CASE,
              kEndRegexp = IDC_KVB_WORDITER_END_REGEXP, kEndInclude = IDC_KVB_WORDITER_END_INCLUDE,
              kEndSpaces = IDC_KVB_WORDITER_END_REMOVE_SPACES, kIgnoreEmpty = IDC_KVB_WORDITER_IGNORE_EMPTY,
              kStartOptions = IDC_KVB_REGEXP_OPTIONS, kEndOptions = IDC_KVB_REGEXP_END_OPTIONS;

// The settings a test varies, with defaults for an iterator that has no start or end condition.
// Make puts the strings between single quotes without escaping them, so they must not contain one.
struct Iterator {
    LONG flags = 0;
    std::string start;
    std::string end;
    std::string name = "Word";
    std::string number = "I";
    LONG source = 1;
    std::string sourceName;
    // Whole lines such as "Qualifier='#'", quotes included. They are loaded in this order, and
    // that order shows again when the properties are read back.
    std::vector<std::string> customProperties;
};

// A test fills an Iterator, turns it into a live object with Make, opens the sheet on it with
// Configure and reads the object afterwards. The edits happen inside Configure's callback, which
// has to end the sheet.
class WordIteratorSheet : public LoadedComponentSheet {
protected:
    // The start text becomes String of the inner component, while the end text becomes StringEnd
    // of the iterator itself. That is why the tests read the first through the descriptor and the
    // second from IKVBIterator.
    ComPtr<IUnknown> Make(const Iterator& it) {
        std::vector<std::string> lines = {
            "component {25520511-9796-4195-8762-E40C561EFCEE}",
            "{",
            " component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}",
            " {",
            "  RenderTitle='Words'",
            "  ScriptName='WordIterator1'",
            "  Category=256",
            "  Flags=" + std::to_string(it.flags),
            "  String='" + it.start + "'",
            "  InternalScriptName='WordIterator'",
            "  component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}",
            "  {",
        };
        // These lines go inside the CustomProperties block, so they must be added before the
        // closing braces below.
        for (const std::string& property : it.customProperties)
            lines.push_back("   " + property);
        lines.insert(lines.end(),
                     {"  }", " }", " Name='" + it.name + "'", " Number='" + it.number + "'",
                      " Source=" + std::to_string(it.source), " SourceName='" + it.sourceName + "'",
                      " StringEnd='" + it.end + "'", "}"});
        return Load(lines);
    }
    // The properties Configure creates when they are missing, with their defaults.
    static std::vector<std::u16string> Created() {
        // The order matters to the comparisons: missing properties are appended in this sequence,
        // after those that were loaded.
        return {u"Delimiter=''", u"Qualifier=''", u"AdvancedFlags=0", u"StartRegexpFlags=0",
                u"EndRegexpFlags=0"};
    }

    ScopedClass iteratorClass = ScopedClass::Of<CKVBWordIterator>(CLSID_KVBWordIterator);
};

TEST_F(WordIteratorSheet, ShowsTheSettingsAndStoresTheEditsOnOk) {
    Iterator it;
    // On the start side, 0x2 is the mode "Defined Text at Begin of Word", 0x10 match case and 0x40
    // include. On the end side, 0x10000 is the mode "Defined Text" and 0x200000 the regular
    // expression box. 0x100 ignores empty words. The end side's bits are the start side's moved up
    // by 16.
    it.flags = 0x10000 | 0x200000 | 0x2 | 0x10 | 0x40 | 0x100;
    it.start = "#";
    it.end = "[.;]$";
    it.source = 6;
    it.sourceName = "X-Tags";
    // AdvancedFlags 6 is 0x2 for using qualifiers plus 0x4 for allowing new lines, so the other
    // two boxes of the Advanced page start cleared.
    it.customProperties = {"Delimiter=',;'", "Qualifier='#'", "AdvancedFlags=6", "StartRegexpFlags=0",
                           "EndRegexpFlags=285212672"};
    const ComPtr<IUnknown> iterator = Make(it);
    const LONG flags = Configure(iterator.Get(), 1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Word Iterator");
        auto* tabs = window.findChild<QTabWidget*>();
        ASSERT_EQ(tabs->count(), 2);
        EXPECT_EQ(tabs->tabText(0), "General");
        EXPECT_EQ(tabs->tabText(1), "Advanced");
        QWidget& general = PageOf(window, 0);
        EXPECT_EQ(Control<QLineEdit>(general, IDC_KVB_WORDITER_NAME)->text(), "Word");
        EXPECT_EQ(Control<QLineEdit>(general, IDC_KVB_WORDITER_NUMBER)->text(), "I");
        EXPECT_EQ(Control<QComboBox>(general, IDC_KVB_WORDITER_SOURCE)->currentText(), "Header Field");
        EXPECT_EQ(Control<QTextEdit>(general, IDC_KVB_WORDITER_SOURCE_NAME)->toPlainText(), "X-Tags");
        EXPECT_EQ(Control<QComboBox>(general, kStartMode)->currentText(), "Defined Text at Begin of Word");
        EXPECT_EQ(Control<QTextEdit>(general, kStartText)->toPlainText(), "#");
        EXPECT_TRUE(Checked(general, kStartCase));
        EXPECT_TRUE(Checked(general, kStartInclude));
        EXPECT_FALSE(Checked(general, kStartRegexp));
        EXPECT_EQ(Control<QComboBox>(general, kEndMode)->currentText(), "Defined Text");
        EXPECT_EQ(Control<QTextEdit>(general, kEndText)->toPlainText(), "[.;]$");
        EXPECT_TRUE(Checked(general, kEndRegexp));
        EXPECT_TRUE(Checked(general, kIgnoreEmpty));
        for (const int button : {kStartOptions, kEndOptions})
            EXPECT_EQ(Control<QPushButton>(general, button)->toolTip(), "Regular Expression Options");

        Control<QLineEdit>(general, IDC_KVB_WORDITER_NAME)->setText("Tag");
        // The list position is not the stored number: position 11 is saved as source 7, as checked
        // below.
        Select(general, IDC_KVB_WORDITER_SOURCE, 11);
        // The blank is there on purpose: the source name is stored without it, as "taglist".
        Control<QTextEdit>(general, IDC_KVB_WORDITER_SOURCE_NAME)->setPlainText("tag list");
        Control<QTextEdit>(general, kStartText)->setPlainText("<%Prefix%>");
        EXPECT_TRUE(Click(&general, kStartSpaces));
        Select(general, kEndMode, 2);
        EXPECT_TRUE(Click(&general, kIgnoreEmpty));

        QWidget& advanced = PageOf(window, 1);
        EXPECT_TRUE(Checked(advanced, IDC_KVB_WORDITER_USE_QUALIFIERS));
        EXPECT_FALSE(Checked(advanced, IDC_KVB_WORDITER_USE_DELIMITERS));
        EXPECT_TRUE(Checked(advanced, IDC_KVB_WORDITER_CONTAIN_NEWLINE));
        EXPECT_FALSE(Checked(advanced, IDC_KVB_WORDITER_CONTAIN_SPACES));
        EXPECT_EQ(Control<QComboBox>(advanced, IDC_KVB_WORDITER_QUALIFIER)->currentText(), "#");
        EXPECT_EQ(Control<QLineEdit>(advanced, IDC_KVB_WORDITER_DELIMITER)->text(), ",;");
        // The field shows the stored delimiters even while it is disabled; checking its box only
        // makes it editable.
        EXPECT_FALSE(Enabled(advanced, IDC_KVB_WORDITER_DELIMITER));
        EXPECT_TRUE(Click(&advanced, IDC_KVB_WORDITER_USE_DELIMITERS));
        EXPECT_TRUE(Enabled(advanced, IDC_KVB_WORDITER_DELIMITER));
        Control<QLineEdit>(advanced, IDC_KVB_WORDITER_DELIMITER)->setText("|");
        Control<QComboBox>(advanced, IDC_KVB_WORDITER_QUALIFIER)->setCurrentIndex(1);
        EXPECT_TRUE(Click(&advanced, IDC_KVB_WORDITER_CONTAIN_SPACES));
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    // Against the loaded word, end mode 2 replaces 0x10000 with 0x20000, the click on remove
    // spaces adds 0x80, and the click on ignore empty takes 0x100 away.
    EXPECT_EQ(FlagsOf(iterator.Get()), 0x20000 | 0x200000 | 0x2 | 0x10 | 0x40 | 0x80);
    EXPECT_EQ(vlm::test::Text(DescriptorOf<IKVBIterator>(iterator.Get()).Get(), &IKVBComponent::get_String),
              u"<%Prefix%>");
    EXPECT_EQ(Text(iterator.Get(), &IKVBIterator::get_StringEnd), "[.;]$");
    EXPECT_EQ(Text(iterator.Get(), &IKVBIterator::get_Name), "Tag");
    EXPECT_EQ(Text(iterator.Get(), &IKVBIterator::get_Number), "I");
    EXPECT_EQ(SourceOf(iterator.Get()), 7);
    EXPECT_EQ(Text(iterator.Get(), &IKVBIterator::get_SourceName), "taglist");
    // Checking delimiters (0x1) and spaces (0x8) turns AdvancedFlags 6 into 15. Entry 1 of the
    // qualifier list is the double quote. EndRegexpFlags keeps its loaded value because its
    // options button was not used.
    EXPECT_EQ(Properties(iterator.Get()),
              (std::vector<std::u16string>{u"Delimiter='|'", u"Qualifier='\"'", u"AdvancedFlags=15",
                                           u"StartRegexpFlags=0", u"EndRegexpFlags=285212672"}));
    EXPECT_FALSE(KeepsSize("WordIterator")) << "the sheet is not resizable";
}

// Flags is rebuilt from the General page: each control's bit, unknown modes kept, other bits dropped.
TEST_F(WordIteratorSheet, TheGeneralPageRebuildsFlagsFromItsControls) {
    // Cases that click match case, include or the regular expression box start from 0x10001, since
    // those boxes are disabled while a side has mode 0. Removing spaces and ignoring empty words
    // need no mode. The cast keeps 0x80000000, an unsigned literal, from being a narrowing
    // conversion in the braces.
    const struct Case {
        LONG flags;
        std::vector<int> clicks;
        std::vector<std::pair<int, int>> modes;
        // The word expected after OK. 0x50005 has the unknown mode 5 on both sides and stays whole
        // if no mode is chosen; choosing start mode 0 and end mode 1 leaves 0x10000.
        LONG stored;
    } cases[] = {
        {0, {}, {}, 0},
        {0, {}, {{kStartMode, 1}}, 0x1},
        {0, {}, {{kEndMode, 2}}, 0x20000},
        {0, {kIgnoreEmpty, kStartSpaces, kEndSpaces}, {}, 0x100 | 0x80 | 0x800000},
        {0x10001, {kStartCase, kStartInclude, kEndCase, kEndInclude}, {}, 0x10001 | 0x50 | 0x500000},
        {0x10001, {kStartRegexp, kEndRegexp}, {}, 0x10001 | 0x20 | 0x200000},
        {0x200 | 0x4000 | 0x1000000 | static_cast<LONG>(0x80000000), {}, {}, 0},
        {0x50005, {}, {}, 0x50005},
        {0x50005, {}, {{kStartMode, 0}, {kEndMode, 1}}, 0x10000},
    };
    for (const Case& c : cases) {
        Iterator it;
        it.flags = c.flags;
        const ComPtr<IUnknown> iterator = Make(it);
        Configure(iterator.Get(), 1, [&](QDialog& window) {
            QWidget& general = PageOf(window, 0);
            // Modes are set before the clicks because a mode decides which boxes can be clicked at
            // all.
            for (const auto& [id, position] : c.modes)
                Select(general, id, position);
            for (const int id : c.clicks)
                EXPECT_TRUE(Click(&general, id)) << id;
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(FlagsOf(iterator.Get()), c.stored) << std::hex << c.flags;
    }
}

// On each side: the text and "Include" need a defined text, "Match Case" and "Use Regular
// Expressions" exclude each other, the options button follows "Use Regular Expressions".
TEST_F(WordIteratorSheet, EachSideEnablesItsControlsByModeAndBoxes) {
    // One side's enabled states, not its checked states. The defaulted comparison goes through all
    // five members.
    struct Enabling {
        bool text, include, matchCase, regexp, options;
        bool operator==(const Enabling&) const = default;
    };
    // Clicking the start side's match case disables only the regular expression box of that side.
    // With 0x200000 | 0x20 both modes are 0 but both regular expression boxes are checked, so the
    // options buttons alone are enabled. The unknown mode 7 in 0x70007 counts as a defined text.
    const struct Case {
        LONG flags;
        std::vector<int> clicks;
        Enabling start, end;
    } cases[] = {
        {0, {}, {false, false, false, false, false}, {false, false, false, false, false}},
        {0x10001, {}, {true, true, true, true, false}, {true, true, true, true, false}},
        {0x10001, {kStartCase}, {true, true, true, false, false}, {true, true, true, true, false}},
        {0x10001, {kEndRegexp}, {true, true, true, true, false}, {true, true, false, true, true}},
        {0x200002 | 0x20000 | 0x20, {}, {true, true, false, true, true}, {true, true, false, true, true}},
        {0x200000 | 0x20, {}, {false, false, false, false, true}, {false, false, false, false, true}},
        {0x70007, {}, {true, true, true, true, false}, {true, true, true, true, false}},
    };
    for (const Case& c : cases) {
        Iterator it;
        it.flags = c.flags;
        const ComPtr<IUnknown> iterator = Make(it);
        Enabling start{}, end{};
        Configure(iterator.Get(), 1, [&](QDialog& window) {
            QWidget& general = PageOf(window, 0);
            for (const int id : c.clicks)
                EXPECT_TRUE(Click(&general, id)) << id;
            const auto on = [&](int id) { return Enabled(general, id); };
            // The values must follow the member order of Enabling: text, include, match case,
            // regular expression, options.
            start = {on(kStartText), on(kStartInclude), on(kStartCase), on(kStartRegexp), on(kStartOptions)};
            end = {on(kEndText), on(kEndInclude), on(kEndCase), on(kEndRegexp), on(kEndOptions)};
            // Only the enabled states matter here, so nothing needs to be stored.
            window.reject();
        });
        EXPECT_TRUE(start == c.start) << std::hex << c.flags << " start";
        EXPECT_TRUE(end == c.end) << std::hex << c.flags << " end";
    }
}

// Each options button edits its own word, offered in Search mode (the run time's) when it has none; only
// OK keeps it.
TEST_F(WordIteratorSheet, TheOptionsButtonsEditTheStartAndEndWords) {
    // 536870912 is 0x20000000, the word that the options dialog gives when it is accepted without
    // an edit. In every case the word of the side whose button was not pressed stays 0.
    const struct Case {
        int button;
        bool accept;
        std::u16string start, end;
    } cases[] = {
        {kStartOptions, true, u"StartRegexpFlags=536870912", u"EndRegexpFlags=0"},
        {kEndOptions, true, u"StartRegexpFlags=0", u"EndRegexpFlags=536870912"},
        {kEndOptions, false, u"StartRegexpFlags=0", u"EndRegexpFlags=0"},
    };
    for (const Case& c : cases) {
        Iterator it;
        // Both sides have mode 1 (0x10001) and the regular expression box checked (0x200020), so
        // either options button can be clicked.
        it.flags = 0x210021;
        const ComPtr<IUnknown> iterator = Make(it);
        // A combo box reports -1 for no selection, so -2 can only mean that the options dialog
        // never opened.
        int method = -2;
        Configure(iterator.Get(), 1, [&](QDialog& window) {
            // The driver has to exist before the click below, because the click opens a modal
            // dialog that something must answer.
            ScopedModalDriver options([&](QDialog& dialog) {
                method = Control<QComboBox>(dialog, IDC_KVB_REGEXP_METHOD)->currentIndex();
                Click(&dialog, c.accept ? IDOK : IDCANCEL);
            });
            EXPECT_TRUE(Click(&PageOf(window, 0), c.button));
            // The sheet itself is accepted in each case, so a word left at 0 is due to cancelling
            // the options dialog alone.
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(method, 1) << "Regular Expression Search";
        EXPECT_EQ(Properties(iterator.Get()),
                  (std::vector<std::u16string>{u"Delimiter=''", u"Qualifier=''", u"AdvancedFlags=0", c.start,
                                               c.end}))
            << c.button;
    }
}

// "AdvancedFlags" is rebuilt from the four boxes once the page was shown, and kept whole otherwise;
// the qualifier list and the delimiter field follow their boxes.
TEST_F(WordIteratorSheet, TheAdvancedPageRebuildsItsFlagsFromTheBoxes) {
    // 0xF0 | 0x3 has four bits without a box. With the page shown, the boxes for delimiters (0x1)
    // and qualifiers (0x2) give back 0x3; with the page not shown, 0xF3 stays. In the last case,
    // clearing delimiters and spaces takes 0x9 from 0xF and leaves 0x6.
    const struct Case {
        LONG advanced;
        bool shown;
        std::vector<int> clicks;
        bool qualifierOn, delimiterOn;
        LONG stored;
    } cases[] = {
        {0, true, {}, false, false, 0},
        {0xF0 | 0x3, true, {}, true, true, 0x3},
        {0xF0 | 0x3, false, {}, false, false, 0xF3},
        {0, true, {IDC_KVB_WORDITER_USE_QUALIFIERS, IDC_KVB_WORDITER_CONTAIN_NEWLINE}, true, false, 0x6},
        {0xF, true, {IDC_KVB_WORDITER_USE_DELIMITERS, IDC_KVB_WORDITER_CONTAIN_SPACES}, true, false, 0x6},
    };
    for (const Case& c : cases) {
        Iterator it;
        it.customProperties = {"AdvancedFlags=" + std::to_string(c.advanced)};
        const ComPtr<IUnknown> iterator = Make(it);
        // Starting from the opposite of the expected values makes the checks fail if the callback
        // does not set them.
        bool qualifierOn = !c.qualifierOn, delimiterOn = !c.delimiterOn;
        Configure(iterator.Get(), 1, [&](QDialog& window) {
            if (c.shown) {
                // Fetching page 1 is what counts as showing it, so the case that is not shown must
                // not do this, not even to read a control.
                QWidget& advanced = PageOf(window, 1);
                for (const int id : c.clicks)
                    EXPECT_TRUE(Click(&advanced, id)) << id;
                qualifierOn = Enabled(advanced, IDC_KVB_WORDITER_QUALIFIER);
                delimiterOn = Enabled(advanced, IDC_KVB_WORDITER_DELIMITER);
            } else {
                // There are no controls to read without the page, so the expected values are
                // copied and only the stored flags are tested.
                qualifierOn = c.qualifierOn;
                delimiterOn = c.delimiterOn;
            }
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(qualifierOn, c.qualifierOn) << c.advanced;
        EXPECT_EQ(delimiterOn, c.delimiterOn) << c.advanced;
        // AdvancedFlags was loaded from the text, so it precedes the created properties and has
        // index 0.
        EXPECT_EQ(Properties(iterator.Get())[0],
                  u"AdvancedFlags=" + vlm::test::Shown(*vlm::Variant(c.stored)))
            << c.advanced;
    }
}

// A renamed variable takes its group along, one chosen with a "Group" button is stored, and an
// emptied one loses its group.
TEST_F(WordIteratorSheet, VariableGroupsFollowTheVariables) {
    Iterator it;
    // A variable's group is kept under a property named after it: "Word" has KVBWordGroup and "I"
    // has KVBIGroup. Renaming the variable therefore means renaming the property.
    it.customProperties = {"KVBWordGroup='Text'", "KVBIGroup='Counters'"};
    const ComPtr<IUnknown> iterator = Make(it);
    Configure(iterator.Get(), 1, [](QDialog& window) {
        QWidget& general = PageOf(window, 0);
        Control<QLineEdit>(general, IDC_KVB_WORDITER_NAME)->setText("Token");
        Control<QLineEdit>(general, IDC_KVB_WORDITER_NUMBER)->setText("");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    // Both old group properties are gone. The one for "Token" stands last, after the created
    // properties, with the group "Text" that "Word" had.
    EXPECT_EQ(
        Properties(iterator.Get()),
        (std::vector<std::u16string>{u"Delimiter=''", u"Qualifier=''", u"AdvancedFlags=0",
                                     u"StartRegexpFlags=0", u"EndRegexpFlags=0", u"KVBTokenGroup='Text'"}));
    EXPECT_EQ(Text(iterator.Get(), &IKVBIterator::get_Number), "");

    Configure(iterator.Get(), 1, [](QDialog& window) {
        QWidget& general = PageOf(window, 0);
        Control<QLineEdit>(general, IDC_KVB_WORDITER_NUMBER)->setText("Position");
        // The recorder answers each group menu with the same command and has to be in place before
        // the buttons are clicked.
        MenuRecorder menus([](const vlm::ui::PopupMenu& menu) {
            return CommandAt(menu, {"Variables", "<Place Here>"});
        });
        EXPECT_TRUE(Click(&general, IDC_KVB_WORDITER_NUMBER_GROUP));
        EXPECT_TRUE(Click(&general, IDC_KVB_WORDITER_NAME_GROUP));
        EXPECT_EQ(menus.menus.size(), 2u);
        EXPECT_TRUE(Click(&window, IDOK));
    });
    // The button for the name is clicked second, yet KVBTokenGroup comes first: it already existed
    // and is changed in place, while KVBPositionGroup is appended.
    EXPECT_EQ(Properties(iterator.Get()),
              (std::vector<std::u16string>{u"Delimiter=''", u"Qualifier=''", u"AdvancedFlags=0",
                                           u"StartRegexpFlags=0", u"EndRegexpFlags=0",
                                           u"KVBTokenGroup='Variables'", u"KVBPositionGroup='Variables'"}));
}

TEST_F(WordIteratorSheet, CancelAndAReadOnlySheetChangeOnlyTheCreatedProperties) {
    Iterator it;
    // Mode 1 on both sides enables the start side's regular expression box, which the edits below
    // need to click.
    it.flags = 0x10001;
    it.start = "a";
    it.end = "b";
    it.customProperties = {"KVBWordGroup='Text'"};
    const ComPtr<IUnknown> iterator = Make(it);
    const auto edit = [](QDialog& window) {
        QWidget& general = PageOf(window, 0);
        Control<QLineEdit>(general, IDC_KVB_WORDITER_NAME)->setText("Other");
        Select(general, IDC_KVB_WORDITER_SOURCE, 0);
        Control<QTextEdit>(general, kStartText)->setPlainText("x");
        // Checking this box enables the options button used next, so the order of the two clicks
        // matters.
        EXPECT_TRUE(Click(&general, kStartRegexp));
        ScopedModalDriver options([](QDialog& dialog) { Click(&dialog, IDOK); });
        EXPECT_TRUE(Click(&general, kStartOptions));
        EXPECT_TRUE(Click(&PageOf(window, 1), IDC_KVB_WORDITER_USE_QUALIFIERS));
    };
    EXPECT_EQ(Configure(iterator.Get(), 1,
                        [&](QDialog& window) {
                            edit(window);
                            EXPECT_TRUE(Click(&window, IDCANCEL));
                        }),
              0);
    // Taken after the first, cancelled sheet, which has already created the missing properties.
    // The second sheet must then add nothing.
    const std::string afterFirst = Saved(iterator.Get());
    // The 0 opens the sheet read-only: the controls still take the edits, but the click on OK is
    // refused, so the callback has to end the sheet with reject().
    EXPECT_EQ(Configure(iterator.Get(), 0,
                        [&](QDialog& window) {
                            edit(window);
                            EXPECT_FALSE(Click(&window, IDOK));
                            window.reject();
                        }),
              0);
    EXPECT_EQ(Saved(iterator.Get()), afterFirst);
    // The loaded group property keeps its place in front, and its name still belongs to "Word"
    // because the new name was discarded.
    std::vector<std::u16string> expected = {u"KVBWordGroup='Text'"};
    for (const std::u16string& created : Created())
        expected.push_back(created);
    EXPECT_EQ(Properties(iterator.Get()), expected);
    EXPECT_EQ(FlagsOf(iterator.Get()), 0x10001);
    EXPECT_EQ(Text(iterator.Get(), &IKVBIterator::get_Name), "Word");
    EXPECT_EQ(Text(iterator.Get(), &IKVBIterator::get_StringEnd), "b");
}

TEST_F(WordIteratorSheet, ControlsCarryTheirHelpIds) {
    CKVBWordIteratorConfigDialog general;
    std::size_t count = 0;
    // Each entry is a control id followed by its help id, and a zero id ends the map. The count is
    // checked as well, since an empty map would pass the loop unnoticed.
    for (const DWORD* map = general.GetHelpIdMap(); map[0] != 0; map += 2, ++count)
        EXPECT_EQ(map[1], 0x84150000u | map[0]) << map[0];
    EXPECT_EQ(count, 21u);
    EXPECT_STREQ(general.GetHelpPage(), "html/WordIterator.htm");
    CKVBWordIteratorAdvancedConfigDialog advanced;
    count = 0;
    for (const DWORD* map = advanced.GetHelpIdMap(); map[0] != 0; map += 2, ++count)
        EXPECT_EQ(map[1], 0x84170000u | map[0]) << map[0];
    EXPECT_EQ(count, 6u);
    EXPECT_STREQ(advanced.GetHelpPage(), "html/WordIterator.htm");
}

} // namespace

} // namespace word_iterator_sheet_test
