#include "framework/registration/RegistryAccess.h"
#include "framework/ui/tests/FakeRule.h"
#include "parsers/DateParser.h"
#include "parsers/DateParserConfig.h"
#include "parsers/tests/ui/ComponentSheetSupport.h"

#include <QCheckBox>
#include <QTabWidget>
#include <QTest>

#include <string>
#include <vector>

using vlm::ui::testing::Click;

namespace {

constexpr int kName = IDC_KVB_DATE_NAME;
constexpr int kKind = IDC_KVB_DATE_SOURCE_KIND;
constexpr int kVariable = IDC_KVB_DATE_SOURCE_NAME;
constexpr int kSourceFormat = IDC_KVB_DATE_SOURCE_FORMAT;
constexpr int kSourceLanguage = IDC_KVB_DATE_SOURCE_LANGUAGE;
constexpr int kSourceExample = IDC_KVB_DATE_SOURCE_EXAMPLE;
constexpr int kResultFormat = IDC_KVB_DATE_RESULT_FORMAT;
constexpr int kResultLanguage = IDC_KVB_DATE_RESULT_LANGUAGE;
constexpr int kResultExample = IDC_KVB_DATE_RESULT_EXAMPLE;
constexpr int kAdjust = IDC_KVB_DATE_ADJUST;

// A Date Parser reading a German date from the variable Raw into Sent.
const std::string kStored = "component {A6EDF410-DA9E-4846-9C80-CB524C2AB844}\r\n"
                            "{\r\n"
                            " component Component {078BFB99-D1D9-4366-9310-73271B79B2F9}\r\n"
                            " {\r\n"
                            "  RenderTitle='Date Parser'\r\n"
                            "  ScriptName='DateParser1'\r\n"
                            "  Category=2\r\n"
                            "  Safe=0\r\n"
                            "  IsSafeable=1\r\n"
                            "  Flags=0\r\n"
                            "  String=''\r\n"
                            "  InternalFlags=0\r\n"
                            "  InternalScriptName='DateParser'\r\n"
                            "  component CustomProperties {DE9FDDBF-D3EA-4BF8-8EC0-AE4FE85CD081}\r\n"
                            "  {\r\n"
                            "   SourceLCID=1031\r\n"
                            "   SourceFormat='dd.MM.yyyy HH:mm'\r\n"
                            "   SourceDateFormat=''\r\n"
                            "   SourceTimeFormat=''\r\n"
                            "   ResultLCID=1033\r\n"
                            "   ResultFormat='MMMM d, yyyy H:mm:ss'\r\n"
                            "   ResultDateFormat='MMMM d, yyyy'\r\n"
                            "   ResultTimeFormat='H:mm:ss'\r\n"
                            "   CheckLocale=1\r\n"
                            "   KVBSentGroup='Dates'\r\n"
                            "  }\r\n"
                            " }\r\n"
                            " Name='Sent'\r\n"
                            " Source=2\r\n"
                            " SourceName='Raw'\r\n"
                            " StringEnd=''\r\n"
                            "}\r\n";

std::vector<std::string> Items(QWidget& window, int id) {
    std::vector<std::string> items;
    auto* combo = Control<QComboBox>(window, id);
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(combo->itemText(i).toStdString());
    return items;
}

int IndexOf(QWidget& window, int id, const char* text) {
    return Control<QComboBox>(window, id)->findText(text, Qt::MatchExactly);
}

// What the user types into a format box: the edit's own typing signal fires.
void Type(QWidget& window, int id, const char* text) {
    QLineEdit* edit = Control<QComboBox>(window, id)->lineEdit();
    edit->clear();
    QTest::keyClicks(edit, text);
}

class DateParserPage : public ComponentSheet<CKVBDateParser, IKVBParser> {};

TEST_F(DateParserPage, ANewParserOpensOnTheMessageDateAndStoresTheDefaults) {
    New();
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Date Parser");
        EXPECT_EQ(window.findChild<QTabWidget*>()->tabText(0), "General");
        EXPECT_EQ(ComboText(window, kKind), "Message Date");
        EXPECT_EQ(ComboText(window, kSourceFormat), "Message Date Format");
        EXPECT_EQ(ComboText(window, kResultFormat), "Locale General Date");
        for (const int id : {kSourceLanguage, kResultLanguage})
            EXPECT_EQ(ComboText(window, id), "English (United States)");
        for (const int id : {kVariable, kSourceFormat, kSourceLanguage})
            EXPECT_FALSE(Enabled(window, id)) << id;
        for (const int id : {kName, kResultFormat, kResultLanguage, kAdjust})
            EXPECT_TRUE(Enabled(window, id)) << id;
        // The zone part of the message date depends on the machine.
        EXPECT_EQ(EditText(window, kSourceExample).rfind("Mon, 1 Apr 2002 18:45:30 ", 0), 0u)
            << EditText(window, kSourceExample);
        EXPECT_EQ(EditText(window, kResultExample), "4/1/2002 6:45:30 PM");
        // The presets, then every long date with every time of 1033.
        const std::vector<std::string> formats = Items(window, kResultFormat);
        ASSERT_EQ(formats.size(), 6u + 4 * 4);
        EXPECT_EQ(std::vector<std::string>(formats.begin(), formats.begin() + 7),
                  (std::vector<std::string>{"Message Date Format", "RegNow Date Format",
                                            "Locale General Date", "Locale Long Date", "Locale Short Date",
                                            "Locale General Time", "dddd, MMMM d, yyyy h:mm:ss tt"}));
        EXPECT_EQ(formats.back(), "d MMMM, yyyy HH:mm:ss");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    const std::string saved = Saved();
    for (const char* line :
         {"   SourceLCID=1033\r\n", "   SourceFormat='Message Date Format'\r\n", "   ResultLCID=1033\r\n",
          "   ResultFormat='Locale General Date'\r\n", "   ResultDateFormat=''\r\n", "   CheckLocale=0\r\n",
          " Source=0\r\n", " Name=''\r\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << saved;
}

// The result side: the example of every kind of choice, and what OK stores of it.
TEST_F(DateParserPage, ResultChoicesShowTheirExampleAndStoreTheFormatAndItsParts) {
    const struct Case {
        const char* pick;  // an item of the list, or null
        const char* typed; // a text of one's own, or null
        const char* example;
        const char* format;
        const char* date;
        const char* time;
    } cases[] = {
        {"dddd, MMMM d, yyyy h:mm:ss tt", nullptr, "Monday, April 1, 2002 6:45:30 PM",
         "dddd, MMMM d, yyyy h:mm:ss tt", "dddd, MMMM d, yyyy", "h:mm:ss tt"},
        {"d MMMM, yyyy hh:mm:ss tt", nullptr, "1 April, 2002 06:45:30 PM", "d MMMM, yyyy hh:mm:ss tt",
         "d MMMM, yyyy", "hh:mm:ss tt"},
        {"Locale Long Date", nullptr, "Monday, April 1, 2002", "Locale Long Date", "", ""},
        {"Locale Short Date", nullptr, "4/1/2002", "Locale Short Date", "", ""},
        {"Locale General Time", nullptr, "6:45:30 PM", "Locale General Time", "", ""},
        {nullptr, "yyyy-MM-dd HH:mm", "2002-04-01 18:45", "yyyy-MM-dd HH:mm", "", ""},
        // A typed text that names an item, letter case aside, is shown as typed but takes that item's
        // parts.
        {nullptr, "mmmm d, yyyy h:mm:ss", "45 1, 2002 6:45:30", "mmmm d, yyyy h:mm:ss", "MMMM d, yyyy",
         "H:mm:ss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Load(kStored);
        std::string example;
        Configure(1, [&](QDialog& window) {
            EXPECT_EQ(ComboText(window, kResultFormat), "MMMM d, yyyy H:mm:ss");
            EXPECT_EQ(EditText(window, kResultExample), "April 1, 2002 18:45:30");
            if (c.pick)
                Select(window, kResultFormat, IndexOf(window, kResultFormat, c.pick));
            else
                Type(window, kResultFormat, c.typed);
            example = EditText(window, kResultExample);
            EXPECT_TRUE(Click(&window, IDOK));
        });
        EXPECT_EQ(example, c.example);
        std::string expected = Replaced(kStored, "ResultFormat='MMMM d, yyyy H:mm:ss'",
                                        std::string("ResultFormat='") + c.format + "'");
        expected = Replaced(expected, "ResultDateFormat='MMMM d, yyyy'",
                            std::string("ResultDateFormat='") + c.date + "'");
        expected = Replaced(expected, "ResultTimeFormat='H:mm:ss'",
                            std::string("ResultTimeFormat='") + c.time + "'");
        EXPECT_EQ(Saved(), expected);
    }
}

TEST_F(DateParserPage, ALanguageChangeRefillsItsSideAndKeepsTheTypedText) {
    Load(kStored);
    Configure(1, [](QDialog& window) {
        EXPECT_EQ(ComboText(window, kResultLanguage), "English (United States)");
        EXPECT_EQ(ComboText(window, kSourceLanguage), "German (Germany)");
        EXPECT_EQ(Items(window, kSourceFormat).size(), 6u + 3 * 3 + 1) << "the stored picture is added";
        EXPECT_EQ(EditText(window, kSourceExample), "01.04.2002 18:45");
        // The languages are sorted by name.
        EXPECT_EQ(Items(window, kResultLanguage),
                  (std::vector<std::string>{"English (United Kingdom)", "English (United States)",
                                            "French (France)", "German (Germany)", "Russian (Russia)"}));

        Type(window, kResultFormat, "dddd d MMMM yyyy");
        EXPECT_EQ(EditText(window, kResultExample), "Monday 1 April 2002");
        Select(window, kResultLanguage, IndexOf(window, kResultLanguage, "French (France)"));
        EXPECT_EQ(ComboText(window, kResultFormat), "dddd d MMMM yyyy");
        EXPECT_EQ(EditText(window, kResultExample), "lundi 1 avril 2002");
        const std::vector<std::string> french = Items(window, kResultFormat);
        EXPECT_EQ(french.size(), 6u + 3 * 2 + 1);
        EXPECT_EQ(french[6], "dddd d MMMM yyyy HH:mm:ss");

        Select(window, kResultLanguage, IndexOf(window, kResultLanguage, "Russian (Russia)"));
        Select(window, kResultFormat, IndexOf(window, kResultFormat, "d MMMM yyyy 'г.' HH:mm:ss"));
        EXPECT_EQ(EditText(window, kResultExample), "1 апреля 2002 г. 18:45:30");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    std::string expected = Replaced(kStored, "ResultLCID=1033", "ResultLCID=1049");
    expected =
        Replaced(expected, "ResultFormat='MMMM d, yyyy H:mm:ss'", "ResultFormat='d MMMM yyyy 'г.' HH:mm:ss'");
    expected = Replaced(expected, "ResultDateFormat='MMMM d, yyyy'", "ResultDateFormat='d MMMM yyyy 'г.''");
    expected = Replaced(expected, "ResultTimeFormat='H:mm:ss'", "ResultTimeFormat='HH:mm:ss'");
    EXPECT_EQ(Saved(), expected);
}

// The message and system dates lock the source format; a custom variable frees it again.
TEST_F(DateParserPage, TheSourceKindLocksTheSourceFormat) {
    const struct Case {
        int kind;
        const char* format;
        bool open;
        const char* example;
    } cases[] = {
        // The locked format is shown in the source language.
        {1, "Locale General Date", false, "01.04.2002 18:45:30"},
        {0, "Message Date Format", false, nullptr},
        {2, "dd.MM.yyyy HH:mm", true, "01.04.2002 18:45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Load(kStored);
        Configure(1, [&](QDialog& window) {
            if (c.kind != 2)
                Select(window, kKind, c.kind);
            EXPECT_EQ(ComboText(window, kSourceFormat), c.format);
            for (const int id : {kVariable, kSourceFormat, kSourceLanguage})
                EXPECT_EQ(Enabled(window, id), c.open) << id;
            if (c.example) {
                EXPECT_EQ(EditText(window, kSourceExample), c.example);
            }
            EXPECT_TRUE(Click(&window, IDOK));
        });
        std::string expected = Replaced(kStored, "SourceFormat='dd.MM.yyyy HH:mm'",
                                        std::string("SourceFormat='") + c.format + "'");
        expected = Replaced(expected, " Source=2", " Source=" + std::to_string(c.kind));
        EXPECT_EQ(Saved(), expected);
    }
}

// Values the page never writes: an unknown language, a source kind outside the list, a picture too
// long to format. Nothing is selected or shown for them, and OK without a choice keeps them.
TEST_F(DateParserPage, ValuesThePageNeverWritesShowNothingAndSurviveOk) {
    const std::string longPicture(1500, 'x');
    std::string stored = Replaced(kStored, "SourceLCID=1031", "SourceLCID=1040");
    stored = Replaced(stored, "ResultFormat='MMMM d, yyyy H:mm:ss'", "ResultFormat='" + longPicture + "'");
    stored = Replaced(stored, " Source=2", " Source=5");
    Load(stored);
    Configure(1, [&](QDialog& window) {
        EXPECT_EQ(Control<QComboBox>(window, kKind)->currentIndex(), -1);
        EXPECT_EQ(Control<QComboBox>(window, kSourceLanguage)->currentIndex(), -1);
        for (const int id : {kVariable, kSourceFormat, kSourceLanguage})
            EXPECT_TRUE(Enabled(window, id)) << id;
        EXPECT_EQ(ComboText(window, kSourceFormat), "dd.MM.yyyy HH:mm");
        EXPECT_EQ(Items(window, kSourceFormat).size(), 7u) << "no pictures for an unknown language";
        EXPECT_EQ(EditText(window, kSourceExample), "");
        EXPECT_EQ(ComboText(window, kResultFormat), longPicture);
        EXPECT_EQ(EditText(window, kResultExample), "");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(Saved(), Replaced(stored, "ResultDateFormat='MMMM d, yyyy'\r\n   ResultTimeFormat='H:mm:ss'",
                                "ResultDateFormat=''\r\n   ResultTimeFormat=''"))
        << "a text of one's own keeps no parts";
}

TEST_F(DateParserPage, CancelAndClosingChangeNothing) {
    const auto edit = [](QDialog& window) {
        SetText(window, kName, "Other");
        Select(window, kKind, 0);
        Type(window, kResultFormat, "yyyy");
        Control<QCheckBox>(window, kAdjust)->click();
    };
    const vlm::ui::ModalDriver endings[] = {
        [&](QDialog& window) {
            edit(window);
            EXPECT_TRUE(Click(&window, IDCANCEL));
        },
        [&](QDialog& window) {
            edit(window);
            window.close();
        },
    };
    for (const vlm::ui::ModalDriver& ending : endings) {
        Load(kStored);
        EXPECT_EQ(Configure(1, ending), 0);
        EXPECT_EQ(Saved(), kStored);
    }
    // A sheet opened read-only cannot be confirmed.
    Load(kStored);
    EXPECT_EQ(Configure(0,
                        [&](QDialog& window) {
                            edit(window);
                            Click(&window, IDOK);
                            window.reject();
                        }),
              0);
    EXPECT_EQ(Saved(), kStored);
}

// Both names go into the rule script: the page's text is cut to an identifier. A renamed result takes
// its group along, or the group chosen on the page.
TEST_F(DateParserPage, NamesBecomeIdentifiersAndTheGroupFollowsTheName) {
    Load(kStored);
    Configure(1, [](QDialog& window) {
        SetText(window, kName, "Arrived at!");
        SetText(window, kVariable, "Raw.value");
        Control<QCheckBox>(window, kAdjust)->click();
        EXPECT_TRUE(Click(&window, IDOK));
    });
    std::string expected = Replaced(kStored, "   KVBSentGroup='Dates'\r\n", "");
    expected =
        Replaced(expected, "   CheckLocale=1\r\n", "   CheckLocale=0\r\n   KVBArrivedatGroup='Dates'\r\n");
    expected = Replaced(expected, "Name='Sent'", "Name='Arrivedat'");
    expected = Replaced(expected, "SourceName='Raw'", "SourceName='Rawvalue'");
    EXPECT_EQ(Saved(), expected);
}

// A cleared name has no variable to hold a group: the old one is dropped, never kept under an empty name.
TEST_F(DateParserPage, AClearedNameDropsItsGroup) {
    Load(kStored);
    Configure(1, [](QDialog& window) {
        SetText(window, kName, "");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    const std::string saved = Saved();
    EXPECT_EQ(saved.find("KVBSentGroup"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("KVBGroup="), std::string::npos) << saved;
    EXPECT_NE(saved.find("Name=''"), std::string::npos) << saved;
}

TEST_F(DateParserPage, HelpIdsAndSize) {
    CKVBDateParserConfig page;
    std::vector<std::pair<DWORD, DWORD>> pairs;
    for (const DWORD* at = page.GetHelpIdMap(); at[0]; at += 2)
        pairs.emplace_back(at[0], at[1]);
    EXPECT_EQ(pairs.size(), 16u);
    for (const auto& [control, help] : pairs) {
        const DWORD dialog = control == 228 ? 210 : 1104;
        EXPECT_EQ(help, 0x80000000u | (dialog << 16) | control) << control;
    }
    EXPECT_STREQ(page.GetHelpPage(), "html/DateParser.htm");

    // The sheet is not resizable: it keeps no size.
    Load(kStored);
    Configure(1, [](QDialog& window) { EXPECT_TRUE(Click(&window, IDOK)); });
    LONG width = 0;
    EXPECT_FALSE(KVBGetUserRegistryLong("Software\\Orvane\\Velmora\\DateParserDialog", "Width", width));
}

} // namespace
