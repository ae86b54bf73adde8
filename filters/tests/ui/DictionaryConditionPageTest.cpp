/*
 * Drives the dictionary condition's settings sheet as a user would and checks what it stores. A
 * typical test prepares the condition through its descriptor, then calls the fixture's Configure
 * with a lambda that runs while the modal sheet is open and closes it with OK or a rejection; the
 * getters then tell what was written. Most expectations turn on the flags word: the low four bits
 * hold the action, bits 4 to 7 the met and not-met radio, match case and expressions, 0x400 the
 * file box, bits 16 to 19 the source position and 0x01000000 the static box.
 */
#include "filters/DictionaryCondition.h"
#include "filters/DictionaryConditionConfig.h"
#include "filters/tests/ui/PageTestSupport.h"
#include "framework/tests/ComponentTestSupport.h"
#include "framework/ui/RegexpFlagsDialog.h"
#include "platform/testing/MessageBoxRecorder.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/testing/UiDriving.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>

#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

using vlm::ui::testing::Click;
using vlm::ui::testing::ScopedModalDriver;

namespace {

// Holds one condition for the whole test, so whatever one Configure call stores is the starting
// point of the next.
class DictionaryConditionPage : public testing::Test {
public:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use
        // condition and descriptor unchecked.
        ASSERT_EQ(vlm::CreateObject(condition), S_OK);
        descriptor = condition->Descriptor();
    }
    // Configure with flags, the user being driver; the flags word after it.
    LONG Configure(LONG flags, std::function<void(QDialog&)> driver) {
        // Lives until Configure has returned, since the sheet is opened and closed inside that
        // call. Drivers may therefore capture the test's locals by reference.
        ScopedModalDriver user(std::move(driver));
        EXPECT_EQ(static_cast<IKVBUserInterface*>(condition.Get())->Configure(nullptr, &flags), S_OK);
        return flags;
    }
    // Leaves Source, SourceName and RegexpFlags to the test, which sets them separately where they
    // matter.
    void Set(LONG flags, const char16_t* text) {
        descriptor->put_Flags(flags);
        descriptor->put_String(vlm::Bstr(text).Get());
    }
    LONG Flags() { return vlm::test::Number(descriptor, &IKVBComponent::get_Flags); }
    std::u16string Text() { return vlm::test::Text(descriptor, &IKVBComponent::get_String); }
    LONG Source() {
        LONG source = -1;
        condition->get_Source(&source);
        return source;
    }
    std::u16string SourceName() {
        vlm::Bstr name;
        condition->get_SourceName(name.ReleaseAndGetAddressOf());
        // Copies the text, because the Bstr frees its own when the function returns.
        return std::u16string(name.View());
    }
    // OK after choosing file in the open dialog that clicking button shows; the dialog's title.
    static QString ChooseFile(QDialog& window, int button, const std::string& folder, const char* file) {
        QString title;
        ScopedModalDriver files([&](QDialog& dialog) {
            // Relies on the button opening Qt's own file dialog; with another dialog class the
            // cast would be invalid.
            auto& chooser = static_cast<QFileDialog&>(dialog);
            title = chooser.windowTitle();
            // Comes before selectFile, which is given a bare file name to be found in this folder.
            chooser.setDirectory(QString::fromStdString(folder));
            chooser.selectFile(file);
            dialog.accept();
        });
        EXPECT_TRUE(Click(&window, button));
        return title;
    }

    vlm::testing::TempHome home;
    vlm::test::ComponentClasses classes;
    ComPtr<CKVBDictionaryCondition> condition;
    IKVBComponent* descriptor = nullptr;
};

TEST_F(DictionaryConditionPage, ShowsTheSettingsAndWritesThemBackOnOk) {
    // 0x00080462 reads as source position 8 ("Header Field"), 0x400 from file, 0x40 match case,
    // 0x20 not met and action 2 ("Contains String").
    Set(0x00080462, u"spam\r\n<%Word%>");
    condition->put_Source(6);
    condition->put_SourceName(vlm::Bstr(u"X-Spam").Get());
    vlm::test::PutProperty(descriptor, u"RegexpFlags", vlm::Variant(0x21000000));
    const LONG flags = Configure(1, [](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), "Dictionary Condition");
        EXPECT_EQ(window.findChild<QTabWidget*>()->tabText(0), "General");
        auto* source = Control<QComboBox>(window, IDC_KVB_DICTCOND_SOURCE);
        ASSERT_EQ(source->count(), 12);
        EXPECT_EQ(source->itemText(11), "Custom Variable");
        EXPECT_EQ(source->currentText(), "Header Field");
        EXPECT_EQ(Control<QTextEdit>(window, IDC_KVB_DICTCOND_NAME)->toPlainText(), "X-Spam");
        EXPECT_EQ(Control<QComboBox>(window, IDC_KVB_DICTCOND_ACTION)->currentText(), "Contains String");
        // CR LF in the stored text appears as a single line break in the box, and OK turns it
        // back.
        EXPECT_EQ(Control<QTextEdit>(window, IDC_KVB_DICTCOND_STRINGS)->toPlainText(), "spam\n<%Word%>");
        EXPECT_TRUE(Checked(window, IDC_KVB_DICTCOND_NOT_MET));
        EXPECT_FALSE(Checked(window, IDC_KVB_DICTCOND_MET));
        EXPECT_TRUE(Checked(window, IDC_KVB_DICTCOND_MATCH_CASE));
        EXPECT_TRUE(Checked(window, IDC_KVB_DICTCOND_FROM_FILE));
        EXPECT_FALSE(Checked(window, IDC_KVB_DICTCOND_REGEXP));
        EXPECT_FALSE(Checked(window, IDC_KVB_DICTCOND_STATIC));

        Select(window, IDC_KVB_DICTCOND_SOURCE, 11);
        Control<QTextEdit>(window, IDC_KVB_DICTCOND_NAME)->setPlainText("Total");
        // List position and stored action differ: position 6 is stored as 7.
        Select(window, IDC_KVB_DICTCOND_ACTION, 6);
        Click(&window, IDC_KVB_DICTCOND_MET);
        Click(&window, IDC_KVB_DICTCOND_MATCH_CASE);
        Click(&window, IDC_KVB_DICTCOND_FROM_FILE);
        Control<QTextEdit>(window, IDC_KVB_DICTCOND_STRINGS)->setPlainText("one two\nthree");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    EXPECT_EQ(flags, 1);
    // Position 11 gives 0x000B0000, the met radio 0x10 and the action 7; the bits for match case
    // and the file are gone because both boxes were unticked.
    EXPECT_EQ(Flags(), 0x000B0017);
    EXPECT_EQ(Text(), u"one two\r\nthree") << "lines end in CR LF, as the platform's box gives them";
    // Source has its own numbering, so list position 11 becomes 7 here, just as position 8 went
    // with 6 above.
    EXPECT_EQ(Source(), 7);
    EXPECT_EQ(SourceName(), u"Total");
    // 553648128 is 0x21000000 in decimal, so OK leaves the word as it was when the options dialog
    // was not opened.
    EXPECT_EQ(vlm::test::Items(descriptor), (std::vector<std::u16string>{u"RegexpFlags=553648128"}));
}

TEST_F(DictionaryConditionPage, CancelChangesNothing) {
    Set(0x00020003, u"keep");
    // Position 2 in the flags and Source 10 are set independently, and a cancelled sheet must not
    // bring them into line.
    condition->put_Source(10);
    const LONG flags = Configure(1, [](QDialog& window) {
        Select(window, IDC_KVB_DICTCOND_SOURCE, 0);
        Select(window, IDC_KVB_DICTCOND_ACTION, 0);
        Control<QTextEdit>(window, IDC_KVB_DICTCOND_STRINGS)->setPlainText("lost");
        window.reject();
    });
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(Flags(), 0x00020003);
    EXPECT_EQ(Text(), u"keep");
    EXPECT_EQ(Source(), 10);
    EXPECT_EQ(vlm::test::Items(descriptor), (std::vector<std::u16string>{u"RegexpFlags=0"}))
        << "reading the word creates it";
}

// The word is rebuilt whole from the controls: the action by list position (0 "Empty" is 5), the
// source position, the radio and the boxes as ticked; Source follows the list position.
TEST_F(DictionaryConditionPage, FlagsAreRebuiltFromTheControls) {
    const struct Case {
        const char* what;
        LONG flags;
        LONG source;
        LONG stored;
        LONG storedSource;
    } cases[] = {
        {"a new condition", 0, 0, 0x15, 0},
        {"actions 8 to 15 show as Empty", 0x0000000C, 0, 0x15, 0},
        {"action 7", 0x00000027, 0, 0x27, 0},
        {"bits outside the word go", 0x73F0F7F2, 0, 0x010004E2, 0},
        {"the list keeps the position, OK the source", 0x00040001, 6, 0x00040011, 2},
        {"a position beyond the list stays", 0x000D0001, 9, 0x000D0011, 9},
        {"a greyed box stays ticked", 0x010000C1, 0, 0x010000D1, 0},
    };
    for (const Case& c : cases) {
        Set(c.flags, u"x");
        condition->put_Source(c.source);
        Configure(1, [](QDialog& window) { Click(&window, IDOK); });
        EXPECT_EQ(Flags(), c.stored) << c.what;
        EXPECT_EQ(Source(), c.storedSource) << c.what;
    }
}

// The first ten cases open the sheet with the flags already set, the last five reach a state by a
// user's action. Each of those five expects the same string as its counterpart opened from flags,
// so the enabling has to run on opening as well as on every change.
TEST_F(DictionaryConditionPage, ControlsAreEnabledByTheActionAndTheBoxes) {
    constexpr int kIds[] = {IDC_KVB_DICTCOND_NAME,      IDC_KVB_DICTCOND_MATCH_CASE, IDC_KVB_DICTCOND_REGEXP,
                            IDC_KVB_DICTCOND_FROM_FILE, IDC_KVB_DICTCOND_STRINGS,    IDC_KVB_DICTCOND_LOAD,
                            IDC_KVB_DICTCOND_BROWSE,    IDC_KVB_DICTCOND_STATIC,     IDC_KVB_DICTCOND_ACTION,
                            IDC_KVB_REGEXP_OPTIONS};
    // Enabled controls in the order of kIds: name, case, regexp, file, strings, load, browse, static,
    // action, options.
    const struct Case {
        const char* what;
        LONG flags;
        std::function<void(QDialog&)> change;
        // One digit per control. For "Equals", 0111110110 means that the name, Browse and the
        // options button are greyed; ticking static changes it to 0100110100, which also greys
        // expressions, the file box and the action list.
        std::string enabled;
    } cases[] = {
        {"Empty", 0x5, nullptr, "0000000010"},
        {"Equals", 0x1, nullptr, "0111110110"},
        {"Contains", 0x2, nullptr, "0111110010"},
        {"header source", 0x00080002, nullptr, "1111110010"},
        {"variable source", 0x000B0002, nullptr, "1111110010"},
        {"full message source", 0x000A0002, nullptr, "0111110010"},
        {"match case", 0x41, nullptr, "0101110110"},
        {"expressions", 0x81, nullptr, "0011110011"},
        {"from file", 0x401, nullptr, "0111111010"},
        {"static", 0x01000001, nullptr, "0100110100"},
        {"choosing Equals", 0x5, [](QDialog& w) { Select(w, IDC_KVB_DICTCOND_ACTION, 1); }, "0111110110"},
        {"choosing a header", 0x2, [](QDialog& w) { Select(w, IDC_KVB_DICTCOND_SOURCE, 8); }, "1111110010"},
        {"ticking static", 0x1, [](QDialog& w) { Click(&w, IDC_KVB_DICTCOND_STATIC); }, "0100110100"},
        {"ticking the file", 0x1, [](QDialog& w) { Click(&w, IDC_KVB_DICTCOND_FROM_FILE); }, "0111111010"},
        {"ticking expressions", 0x2, [](QDialog& w) { Click(&w, IDC_KVB_DICTCOND_REGEXP); }, "0011110011"},
    };
    for (const Case& c : cases) {
        Set(c.flags, u"");
        std::string enabled;
        Configure(1, [&](QDialog& window) {
            if (c.change)
                c.change(window);
            for (const int id : kIds)
                enabled += vlm::ui::FindControl(&window, id)->isEnabled() ? '1' : '0';
            // Rejecting avoids storing anything; the next case sets the flags afresh.
            window.reject();
        });
        EXPECT_EQ(enabled, c.enabled) << c.what;
    }
}

TEST_F(DictionaryConditionPage, TheOptionsDialogProposesASearch) {
    // 0x82 is "Contains String" with expressions ticked, the state in which the options button is
    // enabled.
    Set(0x82, u"");
    int method = -1;
    Configure(1, [&](QDialog& window) {
        // A second driver nested in the first: clicking the button opens another modal dialog and
        // returns only after that one is closed, so its driver has to be ready beforehand.
        ScopedModalDriver options([&](QDialog& dialog) {
            method = Control<QComboBox>(dialog, IDC_KVB_REGEXP_METHOD)->currentIndex();
            Click(&dialog, IDOK);
        });
        EXPECT_TRUE(Click(&window, IDC_KVB_REGEXP_OPTIONS));
        Click(&window, IDOK);
    });
    EXPECT_EQ(method, 1);
    // 536870912 is 0x20000000, written although the test only confirmed the proposed method at
    // position 1.
    EXPECT_EQ(vlm::test::Items(descriptor), (std::vector<std::u16string>{u"RegexpFlags=536870912"}));
}

// "Load..." puts the file's lines in the box, each ended by CR LF; "Browse..." puts the path.
TEST_F(DictionaryConditionPage, LoadCopiesTheLinesAndBrowseThePath) {
    const std::string longLine(5000, 'w');
    // Binary mode keeps the bytes as given. They cover a CR LF ending, a stray CR inside a line,
    // an empty line, a line of 5000 characters and a last line without an ending.
    std::ofstream(home.Path() + "/words.txt", std::ios::binary) << "alpha\r\nbe\rta\n\n"
                                                                << longLine << "\nlast";
    // 0x400 is needed for the second half, because Browse is enabled only with the file box
    // ticked; OK in the first half keeps that bit.
    Set(0x402, u"old");
    QString loadTitle, browseTitle;
    Configure(1, [&](QDialog& window) {
        loadTitle = ChooseFile(window, IDC_KVB_DICTCOND_LOAD, home.Path(), "words.txt");
        Click(&window, IDOK);
    });
    EXPECT_EQ(loadTitle, "Choose Dictionary File...");
    // The stray CR is dropped, the empty line stays, the long line is cut to 4095 characters with
    // its remainder discarded, and the last line gains an ending.
    EXPECT_EQ(Text(), vlm::AnsiToWide("alpha\r\nbeta\r\n\r\n" + longLine.substr(0, 4095) + "\r\nlast\r\n"));

    Configure(1, [&](QDialog& window) {
        browseTitle = ChooseFile(window, IDC_KVB_DICTCOND_BROWSE, home.Path(), "words.txt");
        Click(&window, IDOK);
    });
    EXPECT_EQ(browseTitle, "Choose Dictionary File...");
    EXPECT_EQ(Text(), vlm::AnsiToWide(home.Path() + "/words.txt"));
    // Empty input has no line and so gets no ending, while a lone LF counts as one empty line.
    EXPECT_EQ(KVBDictionaryLinesWithCrLf(""), "");
    EXPECT_EQ(KVBDictionaryLinesWithCrLf("\n"), "\r\n");
}

// A file that opens but cannot be read (the process's memory file fails at its start, whoever runs the
// test) gives the error box and leaves the text alone.
TEST_F(DictionaryConditionPage, AnUnreadableFileShowsTheErrorBoxAndKeepsTheText) {
    // In place before the sheet opens, because the error box comes up inside Configure.
    vlm::testing::MessageBoxRecorder boxes;
    Set(0x2, u"old");
    Configure(1, [&](QDialog& window) {
        ChooseFile(window, IDC_KVB_DICTCOND_LOAD, "/proc/self", "mem");
        Click(&window, IDOK);
    });
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const std::string text = boxes.Boxes()[0].text;
    EXPECT_EQ(boxes.Boxes()[0].caption, "VLM Error");
    // The start and the end of the path are checked separately, since /proc/self is a link to a
    // folder named after the process number, which changes from run to run.
    EXPECT_EQ(text.rfind("Can't read file: /proc/", 0), 0u) << text;
    EXPECT_NE(text.find("/mem\nError Code: 5"), std::string::npos) << text;
    // The mask singles out the icon, leaving the box's buttons out of the comparison.
    EXPECT_EQ(boxes.Boxes()[0].type & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(Text(), u"old");
}

// The sheet is resizable: the name box and the dictionary stretch, "Load..." keeps to the right edge
// and "Browse..." to the bottom; the size is kept for the next opening.
TEST_F(DictionaryConditionPage, TheSheetResizesAndRemembersItsSize) {
    QSize grown;
    Configure(1, [&](QDialog& window) {
        window.show();
        // Lets the layout settle, so that the positions taken next are real ones; the same is
        // needed after the resize.
        QApplication::processEvents();
        const auto geometry = [&](int id) { return vlm::ui::FindControl(&window, id)->geometry(); };
        const QRect name = geometry(IDC_KVB_DICTCOND_NAME), strings = geometry(IDC_KVB_DICTCOND_STRINGS),
                    load = geometry(IDC_KVB_DICTCOND_LOAD), browse = geometry(IDC_KVB_DICTCOND_BROWSE);
        grown = window.size() + QSize(200, 150);
        window.resize(grown);
        QApplication::processEvents();
        EXPECT_GT(geometry(IDC_KVB_DICTCOND_NAME).width(), name.width());
        EXPECT_GT(geometry(IDC_KVB_DICTCOND_STRINGS).width(), strings.width());
        EXPECT_GT(geometry(IDC_KVB_DICTCOND_STRINGS).height(), strings.height());
        EXPECT_GT(geometry(IDC_KVB_DICTCOND_LOAD).x(), load.x());
        EXPECT_EQ(geometry(IDC_KVB_DICTCOND_LOAD).y(), load.y());
        EXPECT_GT(geometry(IDC_KVB_DICTCOND_BROWSE).y(), browse.y());
        Click(&window, IDOK);
    });
    QSize reopened;
    Configure(1, [&](QDialog& window) {
        reopened = window.size();
        // The size has been read by now, and closing without OK is enough to end the second
        // opening.
        window.reject();
    });
    EXPECT_EQ(reopened, grown);
}

TEST_F(DictionaryConditionPage, HelpIdsFollowThePageKit) {
    CKVBDictionaryConditionConfig page;
    std::map<DWORD, DWORD> ids;
    // The map is a flat array of control and help id pairs, ended by a zero control id.
    for (const DWORD* p = page.GetHelpIdMap(); *p; p += 2)
        ids[p[0]] = p[1];
    // Thirteen distinct ids that all lie from 631 to 643 must be every id in that range, so a
    // missing or doubled control fails here or in the bounds below.
    ASSERT_EQ(ids.size(), 13u);
    for (const auto& [control, help] : ids) {
        EXPECT_GE(control, 631u);
        EXPECT_LE(control, 643u);
        // For control 631, which is 0x277, the help id is 0x84270277.
        EXPECT_EQ(help, 0x84270000u + control);
    }
    EXPECT_STREQ(page.GetHelpPage(), "html/DictionaryCondition.htm");
}

} // namespace
