// The dictionary filter's sheet (page 1040) through Configure: what the controls show, how they enable
// one another, the Flags word they save, "Load..." and "Browse...", and OK against Cancel.
#include "filters/DictionaryFilter.h"
#include "filters/DictionaryFilterConfigDialog.h"
#include "filters/tests/ui/PageTestSupport.h"
#include "framework/tests/ComponentTestSupport.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/testing/UiDriving.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace dictionary_filter_page_test {

using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

constexpr int kSource = IDC_KVB_DICTIONARY_SOURCE, kName = IDC_KVB_DICTIONARY_NAME,
              kAction = IDC_KVB_DICTIONARY_ACTION, kText = IDC_KVB_DICTIONARY_TEXT,
              kMatchCase = IDC_KVB_DICTIONARY_MATCH_CASE, kRegexp = IDC_KVB_DICTIONARY_REGEXP,
              kFromFile = IDC_KVB_DICTIONARY_FROM_FILE, kStatic = IDC_KVB_DICTIONARY_STATIC,
              kLoad = IDC_KVB_DICTIONARY_LOAD, kBrowse = IDC_KVB_DICTIONARY_BROWSE,
              kLabel = IDC_KVB_DICTIONARY_LABEL, kOptions = IDC_KVB_REGEXP_OPTIONS;

// The flags word and the dictionary text live on the descriptor, the custom string on the filter
// itself; Set writes all three before Configure runs the sheet.
class DictionaryFilterPage : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vlm::CreateObject(filter), S_OK);
        descriptor = filter->Descriptor();
    }
    // Configure with OK enabled (flags 1), the user being driver; the flags word after it.
    LONG Configure(std::function<void(QDialog&)> driver, LONG flags = 1) {
        // The driver has to be in place before Configure is called, since that call returns only
        // once the sheet is closed. flags is input and output: 1 goes in, and 1 comes back after
        // OK, 0 after Cancel.
        ScopedModalDriver user(std::move(driver));
        EXPECT_EQ(filter->Configure(nullptr, &flags), S_OK);
        return flags;
    }
    // Without customString the filter's custom string is overwritten with an empty one, so a later
    // call in the same test does not inherit it from an earlier one.
    void Set(LONG flags, const char16_t* text, const char16_t* customString = u"") {
        descriptor->put_Flags(flags);
        descriptor->put_String(vlm::Bstr(text).Get());
        filter->put_CustomString(vlm::Bstr(customString).Get());
    }
    LONG Flags() { return vlm::test::Number(descriptor, &IKVBComponent::get_Flags); }
    std::u16string Text() { return vlm::test::Text(descriptor, &IKVBComponent::get_String); }
    std::u16string CustomString() {
        vlm::Bstr text;
        filter->get_CustomString(text.ReleaseAndGetAddressOf());
        return std::u16string(text.View());
    }
    // Answers the next file dialog with path (empty: cancel).
    static ScopedModalDriver ChooseFile(const std::string& path, std::string* title = nullptr) {
        // The captures are copies because the lambda runs after ChooseFile has returned. Only the
        // address of title is copied, so the caller's string must outlive the returned driver.
        return ScopedModalDriver([path, title](QDialog& window) {
            if (title)
                *title = window.windowTitle().toStdString();
            if (path.empty())
                return window.reject();
            // The cast is unchecked, so the next modal window must be a QFileDialog; callers
            // create the driver right before the click that opens one.
            static_cast<QFileDialog&>(window).selectFile(QString::fromStdString(path));
            window.accept();
        });
    }

    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
    vlm::testing::MessageBoxRecorder boxes;
    ComPtr<CKVBDictionaryFilter> filter;
    // Borrowed from filter in SetUp and not released here; it is usable only while filter lives.
    IKVBComponent* descriptor = nullptr;
};

TEST_F(DictionaryFilterPage, ShowsTheSettingsAndStoresExactlyWhatOkLeaves) {
    // 6 from bit 16 up selects the sixth source, position 5 in the list; 0x20 is the second radio
    // button, 0x40 Match Case, and the low 2 the action Contains String.
    Set(6 << 16 | 0x20 | 0x40 | 2, u"spam\r\nham", u"X-Tag");
    vlm::test::PutProperty(descriptor, u"RegexpFlags", vlm::Variant(LONG{0x1000000}));
    const LONG result = Configure([](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Dictionary Filter");
        EXPECT_EQ(window.findChild<QTabWidget*>()->tabText(0), "General");
        EXPECT_EQ(Control<QComboBox>(window, kSource)->currentIndex(), 5);
        EXPECT_EQ(Control<QTextEdit>(window, kName)->toPlainText(), "X-Tag");
        EXPECT_TRUE(Enabled(window, kName));
        EXPECT_FALSE(Control<QRadioButton>(window, IDC_KVB_DICTIONARY_MET)->isChecked());
        EXPECT_TRUE(Control<QRadioButton>(window, IDC_KVB_DICTIONARY_NOT_MET)->isChecked());
        EXPECT_EQ(Control<QComboBox>(window, kAction)->currentText(), "Contains String");
        EXPECT_EQ(Control<QTextEdit>(window, kText)->toPlainText(), "spam\nham");
        EXPECT_TRUE(Control<QCheckBox>(window, kMatchCase)->isChecked());
        // Custom Variable, the first radio button, "Any Word", new lines.
        Select(window, kSource, 6);
        Control<QTextEdit>(window, kName)->setPlainText("Score");
        EXPECT_TRUE(Click(&window, IDC_KVB_DICTIONARY_MET));
        // List positions are not the stored action numbers: position 6 is saved as 7, while
        // position 0, Empty, is saved as 5 in the table test below.
        Select(window, kAction, 6);
        Control<QTextEdit>(window, kText)->setPlainText("free money");
        EXPECT_TRUE(Click(&window, kMatchCase));
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(result, 1);
    // Source position 6 is saved as 7 << 16, 0x10 for the first radio button has replaced 0x20,
    // and 0x40 is gone because the click on Match Case cleared it.
    EXPECT_EQ(Flags(), 7 << 16 | 0x10 | 7);
    EXPECT_EQ(Text(), u"free money");
    EXPECT_EQ(CustomString(), u"Score");
    EXPECT_EQ(vlm::test::Items(descriptor), (std::vector<std::u16string>{u"RegexpFlags=16777216"}));

    // Cancel stores nothing, whatever was changed.
    EXPECT_EQ(Configure([](QDialog& window) {
                  Select(window, kSource, 0);
                  Control<QTextEdit>(window, kText)->setPlainText("changed");
                  EXPECT_TRUE(Click(&window, IDCANCEL));
              }),
              0);
    EXPECT_EQ(Flags(), 7 << 16 | 0x10 | 7);
    EXPECT_EQ(Text(), u"free money");
}

// Each control's rule as the user changes the others, and the word the page saves.
TEST_F(DictionaryFilterPage, ControlsEnableEachOtherAndTheWordIsRebuiltWhole) {
    // The members follow the order of the aggregate built in the loop below; change both together,
    // or the bools silently shift to other controls. As the table shows, static words needs Equals
    // with neither regexp nor from file ticked, and a ticked regexp greys Match Case and enables
    // the options button.
    struct State {
        bool name, matchCase, regexp, fromFile, text, load, browse, staticWords, action, options;
        bool operator==(const State&) const = default;
    };
    const struct Case {
        const char* what;
        LONG flags;
        std::function<void(QDialog&)> change;
        State state;
        // The whole word after OK, not just the changed bits. 0x80F00302 comes back as 2, because
        // the page rebuilds the word from its own settings; 0x44 with Empty chosen becomes 0x45,
        // so Match Case stays saved although it is greyed.
        LONG stored;
    } cases[] = {
        {"never configured: Empty, saved as 5",
         0,
         {},
         {false, false, false, false, false, false, false, false, true, false},
         5},
        {"Equals", 1, {}, {false, true, true, true, true, true, false, true, true, false}, 1},
        {"static words",
         0x01000001,
         {},
         {false, true, false, false, true, true, false, true, false, false},
         0x01000001},
        {"regexp", 0x82, {}, {false, false, true, true, true, true, false, false, true, true}, 0x82},
        {"match case", 0x43, {}, {false, true, false, true, true, true, false, false, true, false}, 0x43},
        {"from file", 0x404, {}, {false, true, true, true, true, true, true, false, true, false}, 0x404},
        {"header field",
         6 << 16 | 2,
         {},
         {true, true, true, true, true, true, false, false, true, false},
         6 << 16 | 2},
        {"stored field 1 stays",
         1 << 16 | 2,
         {},
         {false, true, true, true, true, true, false, false, true, false},
         1 << 16 | 2},
        {"other bits dropped",
         static_cast<LONG>(0x80F00302),
         {},
         {false, true, true, true, true, true, false, false, true, false},
         2},
        {"choosing Empty",
         0x44,
         [](QDialog& w) { Select(w, kAction, 0); },
         {false, false, false, false, false, false, false, false, true, false},
         0x45},
        {"ticking regexp",
         1,
         [](QDialog& w) { Click(&w, kRegexp); },
         {false, false, true, true, true, true, false, false, true, true},
         0x81},
        {"ticking from file",
         1,
         [](QDialog& w) { Click(&w, kFromFile); },
         {false, true, true, true, true, true, true, false, true, false},
         0x401},
        {"ticking static",
         1,
         [](QDialog& w) { Click(&w, kStatic); },
         {false, true, false, false, true, true, false, true, false, false},
         0x01000001},
        {"choosing a variable",
         1,
         [](QDialog& w) { Select(w, kSource, 6); },
         {true, true, true, true, true, true, false, true, true, false},
         7 << 16 | 1},
    };
    for (const Case& c : cases) {
        Set(c.flags, u"x");
        // All false matches no case in the table, so a driver that never ran would fail the
        // comparison.
        State state{};
        Configure([&](QDialog& window) {
            if (c.change)
                c.change(window);
            const auto on = [&](int id) { return Enabled(window, id); };
            // Read after the change and before OK, while the controls still exist; the comparison
            // waits until Configure has returned.
            state = {on(kName), on(kMatchCase), on(kRegexp), on(kFromFile), on(kText),
                     on(kLoad), on(kBrowse),    on(kStatic), on(kAction),   on(kOptions)};
            EXPECT_EQ(on(kLabel), on(kText)) << c.what;
            Click(&window, IDOK);
        });
        EXPECT_TRUE(state == c.state) << c.what;
        EXPECT_EQ(Flags(), c.stored) << c.what << std::hex << " stored " << Flags();
    }
}

TEST_F(DictionaryFilterPage, LoadCopiesTheFileLinesAndBrowsePutsThePath) {
    const std::string path = home.Path() + "/words.txt";
    // The plus binds tighter than <<, so the 5000 z are appended to the literal first. The unnamed
    // stream closes the file at the end of this statement, before Load reads it.
    std::ofstream(path, std::ios::binary) << "one\r\ntwo\rx\n" + std::string(5000, 'z');
    Set(2, u"old");
    std::string title;
    Configure([&](QDialog& window) {
        {
            auto user = ChooseFile(path, &title);
            EXPECT_TRUE(Click(&window, kLoad));
        }
        EXPECT_EQ(title, "Choose Dictionary File...");
        // CR LF becomes one line break, the lone CR inside the second line vanishes, and the last
        // line is cut to kKVBDictionaryLineBytes, the rest of its 5000 bytes being dropped, not
        // wrapped. It gains a line end although the file has none there.
        EXPECT_EQ(Control<QTextEdit>(window, kText)->toPlainText().toStdString(),
                  "one\ntwox\n" + std::string(kKVBDictionaryLineBytes, 'z') + "\n");
        {
            auto user = ChooseFile("");
            Click(&window, kLoad);
        }
        Click(&window, IDOK);
    });
    const std::string stored = vlm::WideToAnsi(Text());
    EXPECT_EQ(stored.substr(0, 10), "one\ntwox\nz") << "CR LF read back from the box as the edit keeps it";

    // 0x400 is the from file bit, without which Browse stays greyed.
    Set(0x402, u"old");
    Configure([&](QDialog& window) {
        auto user = ChooseFile(path);
        EXPECT_TRUE(Click(&window, kBrowse));
        EXPECT_EQ(Control<QTextEdit>(window, kText)->toPlainText().toStdString(), path);
        Click(&window, IDOK);
    });
    EXPECT_EQ(vlm::WideToAnsi(Text()), path);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(DictionaryFilterPage, LoadOfAFileThatCannotBeReadShowsTheErrorBox) {
    // A FIFO: the dialog takes it, the read refuses it (it has no size and may never end).
    ASSERT_EQ(::mkfifo((home.Path() + "/pipe.txt").c_str(), 0600), 0);
    // The old text must survive the failed load: OK is still pressed, so anything the load had put
    // in the box would be stored.
    Set(2, u"kept");
    Configure([&](QDialog& window) {
        auto user = ChooseFile(home.Path() + "/pipe.txt");
        Click(&window, kLoad);
        Click(&window, IDOK);
    });
    EXPECT_EQ(Text(), u"kept");
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "VLM Error");
    EXPECT_EQ(shown[0].text,
              "Can't read file: " + home.Path() + "/pipe.txt\nError Code: " + std::to_string(EINVAL));
    EXPECT_EQ(shown[0].type & MB_ICONERROR, MB_ICONERROR);
}

// 0x81 is Equals with regexp ticked, which enables the options button. No RegexpFlags word is set
// beforehand, so the dialog has to offer the page's own default, position 1, and accepting it
// unchanged stores 0x20000000, which is 536870912.
TEST_F(DictionaryFilterPage, TheOptionsButtonProposesASearch) {
    Set(0x81, u"x");
    int method = -1;
    Configure([&](QDialog& window) {
        // A second driver inside the first: it takes the options dialog that opens on top of the
        // sheet, and must be in place before the click that opens it.
        ScopedModalDriver options([&](QDialog& dialog) {
            method = Control<QComboBox>(dialog, IDC_KVB_REGEXP_METHOD)->currentIndex();
            Click(&dialog, IDOK);
        });
        EXPECT_TRUE(Click(&window, kOptions));
        Click(&window, IDOK);
    });
    EXPECT_EQ(method, 1) << "RegSearch";
    EXPECT_EQ(vlm::test::Items(descriptor), (std::vector<std::u16string>{u"RegexpFlags=536870912"}));
}

TEST_F(DictionaryFilterPage, HelpIdsFollowTheDialog) {
    CKVBDictionaryFilterConfigDialog page;
    const DWORD* map = page.GetHelpIdMap();
    std::vector<int> controls;
    // The map is a flat run of control id and help id pairs, ended by a control id of 0.
    for (; map[0] != 0; map += 2) {
        controls.push_back(static_cast<int>(map[0]));
        // For control 468, 0x1D4, this gives 0x841001D4: the top bit, page 1040 (0x410) from bit
        // 16 up, and the control id below.
        EXPECT_EQ(map[1], 0x80000000u | 1040u << 16 | map[0]);
    }
    EXPECT_EQ(controls, (std::vector<int>{468, 469, 470, 471, 472, 473, 474, 475, 493, 494, 495, 496}));
    EXPECT_STREQ(page.GetHelpPage(), "html/DictionaryFilter.htm");
}

} // namespace

} // namespace dictionary_filter_page_test
