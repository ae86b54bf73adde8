// velmora configure over a rule set of the components library's own classes (rules, holders and
// condition items over condition groups), registered in a temporary VELMORA_HOME. The sheet is
// answered in this process by the stand-in user; the display checks and the snapshots run the
// command as its own process.
#include "host/commands/ConfigureCommand.h"
#include "framework/tests/LibraryEntry.h"
#include "host/tests/ui/CommandUiSupport.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace configure_command_test {

namespace {

using vlm::testing::NoDisplay;
using vlm::testing::Outcome;
using vlm::testing::ReadFile;
using vlm::ui::testing::Click;

// Control numbers that FindControl resolves in the sheet. Clicking the first adds bit 0x20000 to
// the saved Flags; the second holds the text saved as SubjectMark.
constexpr int kHeaderOnlyBox = 706;
constexpr int kMarkEdit = 211;

// Read once, before the tests run. It is also the expected text of each run that must save
// nothing, so it is compared byte for byte with the file on disk.
const std::string kFixture = ReadFile(
    (std::filesystem::path(VLM_SOURCE_DIR) / "host/tests/ui/data" / "condition-groups.txt").string());

// Swaps the first occurrence only, so from must be specific enough to hit the intended spot. When
// from is absent, the test is marked failed and the text comes back unchanged, because replace at
// npos would throw and hide the message naming what was missing.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Gives each test its own home folder, with the components registered and a fresh copy of the rule
// set at rules.
class ConfigureCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal check: without the registration the rule set's classes could not load, and the
        // tests would fail for an unrelated reason.
        ASSERT_EQ(vlm::testing::CallLibraryEntry(COMPONENTS_LIBRARY_PATH, "DllRegisterServer"), S_OK);
        // Binary mode keeps the line ends as they are in the fixture. The stream is a temporary,
        // so it is flushed and closed at the end of the statement, before a command opens the
        // file.
        std::ofstream(rules, std::ios::binary) << kFixture;
    }

    // Runs the command in this process, answered by user.
    Outcome Configure(const std::vector<std::string>& args, vlm::ui::ModalDriver user) {
        return vlm::testing::RunInProcess(vlm::host::ConfigureCommand, args, std::move(user));
    }

    // Must stay declared above rules, whose initializer calls home.Path(): members are constructed
    // in the order of declaration.
    vlm::testing::TempHome home;
    const std::string rules = home.Path() + "/rules.txt";
};

// The rule is picked by its title Orders, while the output names it by its script name Rule1.
TEST_F(ConfigureCommand, OkSavesTheEditedRuleInPlaceOfTheFile) {
    // Through a link to a file only its owner and group read.
    const std::string target = home.Path() + "/kept/rules.txt";
    std::filesystem::create_directories(home.Path() + "/kept");
    std::filesystem::rename(rules, target);
    std::filesystem::create_symlink(target, rules);
    // chmod sets the mode exactly, whatever the umask is. A file newly created with a common umask
    // would get 0644 or 0600, so 0640 surviving the save shows that the mode was carried over.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);

    int shown = 0;
    const Outcome run = Configure({rules, "Orders"}, [&](QDialog& window) {
        ++shown;
        EXPECT_EQ(window.windowTitle(), "Rule Properties");
        qobject_cast<QCheckBox*>(vlm::ui::FindControl(&window, kHeaderOnlyBox))->click();
        qobject_cast<QLineEdit*>(vlm::ui::FindControl(&window, kMarkEdit))->setText("[done]");
        EXPECT_TRUE(Click(&window, IDOK));
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(run.out, "Rule1: saved " + rules + "\n");
    EXPECT_EQ(run.err, "");
    // The whole file is compared, so a change anywhere else fails too. The click turns 65536
    // (0x10000) into 196608 (0x30000), which is 65536 + 131072.
    EXPECT_EQ(ReadFile(target), Replaced(Replaced(kFixture, "SubjectMark='[orders]'", "SubjectMark='[done]'"),
                                         "Flags=65536", "Flags=196608"));
    // Writing a new file over the path rules would turn the link into a plain file; the save has
    // to reach the target and leave the link in place.
    EXPECT_TRUE(std::filesystem::is_symlink(rules));
    struct stat saved {};
    ASSERT_EQ(stat(target.c_str(), &saved), 0);
    // st_mode also carries the file type; the mask 07777 leaves only the permission and special
    // bits to compare with 0640.
    EXPECT_EQ(saved.st_mode & 07777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Path() + "/kept"),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left";
}

// Each ending edits the sheet first, so a save by mistake would show up as changed bytes.
TEST_F(ConfigureCommand, CancelLeavesTheFileByteIdentical) {
    const auto edit = [](QDialog& window) {
        qobject_cast<QCheckBox*>(vlm::ui::FindControl(&window, kHeaderOnlyBox))->click();
        qobject_cast<QLineEdit*>(vlm::ui::FindControl(&window, kMarkEdit))->setText("[changed]");
    };
    // Three ways to end without OK: the Cancel button, closing the window, and a user who returns
    // with the sheet still open. The last must also count as cancelled and not hang.
    const vlm::ui::ModalDriver endings[] = {
        [&](QDialog& window) {
            edit(window);
            EXPECT_TRUE(Click(&window, IDCANCEL));
        },
        [&](QDialog& window) {
            edit(window);
            window.close();
        },
        edit, // left open
    };
    // The runs share one file without rewriting it, which works because each must leave it as the
    // fixture. The component "-" gives the same output name as no component at all, plain Rule1.
    for (const vlm::ui::ModalDriver& ending : endings) {
        const Outcome run = Configure({rules, "Rule1", "-"}, ending);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "Rule1: cancelled, nothing saved\n");
        EXPECT_EQ(ReadFile(rules), kFixture);
    }
}

// The condition group shows nothing and answers OK: the rule set is saved as it was loaded.
TEST_F(ConfigureCommand, ComponentsAreFoundInsideConditionItemsAndSaveAsLoaded) {
    // The leading "--" is not counted as an argument of its own: rules is still taken as the rule
    // set and Rule1 as the rule.
    const Outcome run =
        Configure({"--", rules, "Rule1", "Group2"}, [](QDialog&) { ADD_FAILURE() << "a dialog"; });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Rule1/Group2: saved " + rules + "\n");
    EXPECT_EQ(ReadFile(rules), kFixture);
}

TEST_F(ConfigureCommand, BadArgumentsAndNamesEndWithOneErrorLine) {
    // Gives a second rule the title Orders, so the title no longer picks out one rule and the
    // command has to refuse it.
    const std::string titledTwice = home.Path() + "/titled-twice.txt";
    std::ofstream(titledTwice, std::ios::binary) << Replaced(kFixture, "'Say hi'", "'Orders'");
    const std::string usage = "usage: velmora configure RULES RULE [COMPONENT|-] [--snapshot DIR]\n";
    // err is the start of the expected error text, not always all of it; see the case of the
    // missing file.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Status 2 goes with the usage line, for arguments of the wrong form. Status 1 is for
    // well-formed arguments whose file, rule or component can't be used. The name "orders" fails
    // beside the title Orders, so names are matched with their case.
    const Case cases[] = {
        {{}, 2, usage},
        {{rules}, 2, usage},
        {{rules, "Rule1", "Group1", "more"}, 2, usage},
        {{"--verbose", rules, "Rule1"}, 2, usage},
        {{rules, "Rule1", "--snapshot"}, 2, usage},
        {{home.Path() + "/missing.txt", "Rule1"},
         1,
         // The system's text of the error follows, in the user's language.
         "velmora configure: cannot read " + home.Path() + "/missing.txt: "},
        {{rules, "Rule3"}, 1, "velmora configure: " + rules + " has no rule named Rule3\n"},
        {{rules, "orders"}, 1, "velmora configure: " + rules + " has no rule named orders\n"},
        {{titledTwice, "Orders"},
         1,
         "velmora configure: " + titledTwice + " has 2 rules titled Orders; name one by its script name\n"},
        {{rules, "Rule2", "Group1"}, 1, "velmora configure: rule Rule2 has no component named Group1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.back());
        const Outcome run = Configure(c.args, [](QDialog&) { ADD_FAILURE() << "a dialog"; });
        EXPECT_EQ(run.status, c.status);
        // Compares only as many characters as the case gives. The count of line ends below then
        // makes sure that whatever follows stays on the same single line.
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(ReadFile(rules), kFixture);
}

// Saving would drop what did not load: a block of a class nobody registered, a block after the set.
TEST_F(ConfigureCommand, RuleSetThatDidNotLoadWholeIsNotConfigured) {
    // A line the fixture already holds, used as the place to insert: the Extra block goes in front
    // of it and the line itself is put back after the block.
    const std::string unknown = "      component Holder {1DDB19DA-D28B-4269-A143-FC86BDE49E98}\r\n";
    const std::string lostInside = Replaced(kFixture, unknown,
                                            "      component Extra {00000000-0000-0000-0000-0000000000AB}\r\n"
                                            "      {\r\n      }\r\n" +
                                                unknown);
    const std::string blockAfter =
        kFixture + "component {6D03D194-B268-4E99-85CD-C659E663AABB}\r\n{\r\n}\r\n";
    const auto lostLine = std::count(kFixture.begin(), kFixture.begin() + kFixture.find(unknown), '\n') + 1;
    const struct Case {
        std::string text;
        std::string err;
    } cases[] = {
        {lostInside, rules + " line " + std::to_string(lostLine) +
                         ": class {00000000-0000-0000-0000-0000000000AB} is not registered"},
        {blockAfter, rules + " goes on after its rule set's block ends"},
    };
    for (const Case& c : cases) {
        // Opening the stream truncates the file, so each case replaces the text of the one before.
        std::ofstream(rules, std::ios::binary) << c.text;
        const Outcome run = Configure({rules, "Rule1"}, [](QDialog&) { ADD_FAILURE() << "a dialog"; });
        EXPECT_EQ(run.status, 1);
        const std::string expected = "velmora configure: " + c.err;
        EXPECT_EQ(run.err.substr(0, expected.size()), expected);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Compared with the case's own text, not with the fixture: the refused file must keep even
        // the block that could not be loaded.
        EXPECT_EQ(ReadFile(rules), c.text);
    }
}

// Runs the built command as its own process, since the environment has to be in place when it
// starts. The second environment shows that Qt's offscreen platform is not accepted as a display
// either: a sheet there would wait for a user who can't see it.
TEST_F(ConfigureCommand, WithoutADisplayFailsAtOnce) {
    const std::vector<std::string> noDisplay = NoDisplay(home);
    std::vector<std::string> offscreen = noDisplay;
    offscreen.push_back("QT_QPA_PLATFORM=offscreen");
    // as_const makes both pointers the same type. Without it the braced list would mix pointers to
    // const and non-const vectors and would not compile.
    for (const std::vector<std::string>* environment : {&noDisplay, &std::as_const(offscreen)}) {
        const Outcome run = vlm::testing::Velmora(home, {"configure", rules, "Rule1"}, environment);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "velmora configure: no display to show the sheet on (set DISPLAY, or render it with "
                  "--snapshot DIR)\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadFile(rules), kFixture);
    }
}

TEST_F(ConfigureCommand, SnapshotRendersEachPageWithoutADisplayAndSavesNothing) {
    const std::string folder = vlm::testing::SnapshotFolder(home);
    const std::vector<std::string> noDisplay = NoDisplay(home);

    Outcome run =
        vlm::testing::Velmora(home, {"configure", rules, "Orders", "--snapshot", folder}, &noDisplay);
    ASSERT_EQ(run.status, 0) << run.err;
    // The picture is named after the window title, with its space turned into an underscore, and
    // the page number: "Rule Properties", page 1, gives Rule_Properties-1.png.
    const std::string picture = folder + "/Rule_Properties-1.png";
    EXPECT_EQ(run.out, picture + "\n");
    EXPECT_EQ(ReadFile(rules), kFixture);
    const QImage image(QString::fromStdString(picture));
    // Fatal, because the pixel reads below need a loaded image.
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 200);
    EXPECT_GT(image.height(), 200);
    // Takes the top left pixel as the background and looks at every third pixel in both directions
    // until one differs. A blank page of the right size would pass the size checks but not this
    // one.
    const QRgb corner = image.pixel(0, 0);
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; y += 3)
        for (int x = 0; x < image.width() && !drawn; x += 3)
            drawn = image.pixel(x, y) != corner;
    EXPECT_TRUE(drawn) << "not every pixel has the background's colour";

    // Here --snapshot stands before the names, above it stood after them; both orders must work. A
    // component without a dialog is no error: the status is 0 and a message takes the place of the
    // picture's path.
    run = vlm::testing::Velmora(home, {"configure", "--snapshot", folder, rules, "Rule1", "Group1"},
                                &noDisplay);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Rule1/Group1: shows no dialog\n");
    EXPECT_EQ(ReadFile(rules), kFixture);
}

} // namespace

} // namespace configure_command_test
