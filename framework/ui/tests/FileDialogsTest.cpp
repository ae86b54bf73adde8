/*
 * Drives the file and folder choosers with a scripted user and checks the returned path, the
 * result code and the folder offered next time. Answer makes the user: it first records what the
 * dialog showed, then picks a file or cancels. The tests read those records from shown afterwards.
 * Each scripted user sits in its own scope around one call, so that the next dialog meets the next
 * user. The files it picks are created in SetUp under a temporary home.
 */
#include "framework/ui/FileDialogs.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/testing/UiDriving.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

using vlm::ui::testing::ScopedModalDriver;

namespace {

// What a dialog showed: title, filters, first folder and proposed file.
struct Shown {
    std::string title;
    QStringList filters;
    // The folder on opening, before the driver moves elsewhere.
    std::string folder;
    std::string proposed; // the file name field
};

class FileDialogs : public testing::Test {
protected:
    void SetUp() override {
        // An open dialog takes existing files only, so the names picked later have to be on disk.
        for (const char* sub : {"/one", "/two"})
            std::filesystem::create_directories(root + sub);
        for (const char* name : {"/one/a.eml", "/one/b.msg", "/two/lib.dll"})
            std::ofstream(root + name) << "x";
    }
    // Answers the next dialogs: in folder, choosing file (empty: cancel) with filter (from 1; 0 keeps).
    ScopedModalDriver Answer(std::string folder, QString file, int filter = 0) {
        // The arguments are captured by value because the driver runs after Answer has returned;
        // this gives it access to shown.
        return ScopedModalDriver([this, folder, file, filter](QDialog& window) {
            // The cast is unchecked, so Answer suits calls that open a QFileDialog; the folder
            // chooser test brings its own driver.
            auto& dialog = static_cast<QFileDialog&>(window);
            const auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
            shown.push_back({window.windowTitle().toStdString(), dialog.nameFilters(),
                             dialog.directory().absolutePath().toStdString(),
                             field ? field->text().toStdString() : "(none)"});
            // After the record, which would otherwise show this folder, and before selectFile,
            // whose plain names are looked up in the current folder. It also precedes the cancel,
            // so a cancelled dialog has still changed folder.
            dialog.setDirectory(QString::fromStdString(folder));
            if (filter > 0)
                dialog.selectNameFilter(dialog.nameFilters().at(filter - 1));
            if (file.isEmpty())
                return window.reject();
            dialog.selectFile(file);
            window.accept();
        });
    }

    vlm::testing::TempHome home;
    // Initialized from home, which therefore has to be declared first.
    const std::string root = home.Path();
    std::vector<Shown> shown;
};

TEST_F(FileDialogs, OpenCutsTheNameToTheBufferAndRemembersTheCallersFolder) {
    std::string folder;
    char name[16] = "proposal.txt";
    {
        auto user = Answer(root + "/one", "a.eml");
        // A buffer of 16 holds 15 characters and the closing zero. "/one/a.eml" alone has 10, so
        // with the root in front the path is cut and 15 is the length answered.
        EXPECT_EQ(KVBBrowseForFile(name, 16, "Pick one", folder, "Mail (*.eml)|*.eml||"), 15);
    }
    EXPECT_EQ(std::string(name), (root + "/one/a.eml").substr(0, 15));
    EXPECT_EQ(folder, root + "/one");
    char other[260] = "";
    {
        auto user = Answer(root + "/two", "");
        EXPECT_EQ(KVBBrowseTextFile(other, sizeof other, "Pick text", folder), 0);
    }
    EXPECT_STREQ(other, "") << "cancelled: unchanged";
    EXPECT_EQ(folder, root + "/two") << "the folder it was left in, OK or not";
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Pick one");
    // A pair "name|pattern" becomes the name followed by the pattern in parentheses, hence the
    // doubled (*.eml).
    EXPECT_EQ(shown[0].filters, QStringList{"Mail (*.eml) (*.eml)"});
    EXPECT_EQ(shown[1].title, "Pick text");
    EXPECT_EQ(shown[1].folder, root + "/one");
    EXPECT_EQ(shown[1].filters, (QStringList{"Text Files (*.txt) (*.txt)", "All Files (*.*) (*)"}));
}

TEST_F(FileDialogs, SavingATextFileCleansTheProposalAndAddsTheFiltersExtension) {
    const struct Case {
        const char* proposal;
        const char* proposed; // as the dialog shows it, "" for none
        QString typed;
        int filter;
        std::string saved;
    } cases[] = {
        {"a:b/c", "abc.txt", "new", 1, "/one/new.txt"},
        {"my.report", "my.report", "new.log", 1, "/one/new.log"},
        {"", "", "new", 2, "/one/new"},
    };
    for (const Case& c : cases) {
        std::string folder = root + "/one";
        char name[260];
        std::snprintf(name, sizeof name, "%s", c.proposal);
        auto user = Answer(root + "/one", c.typed, c.filter);
        ASSERT_GT(KVBBrowseSaveTextFile(name, sizeof name, "Save", folder), 0) << c.proposal;
        EXPECT_EQ(name, root + c.saved) << c.proposal;
        EXPECT_EQ(shown.back().proposed, c.proposed) << c.proposal;
    }
    // The buffer is rewritten with the cleaned name before the user decides, so "x|y" reads
    // "xy.txt" even though the call answers 0.
    char name[32] = "x|y";
    std::string folder;
    auto user = Answer(root, "");
    EXPECT_EQ(KVBBrowseSaveTextFile(name, sizeof name, "Save", folder), 0);
    EXPECT_STREQ(name, "xy.txt") << "the cleaned proposal stays after a cancel";
}

TEST_F(FileDialogs, MessageFilesComeBackAsFullPathsOnePerLine) {
    std::string names;
    {
        // Several quoted names in one field are how the dialog takes a multiple choice. The result
        // joins the full paths with a line break between them and none at the end.
        auto user = Answer(root + "/one", "\"a.eml\" \"b.msg\"");
        EXPECT_EQ(KVBBrowseMessageFiles(names, TRUE), IDOK);
    }
    EXPECT_EQ(names, root + "/one/a.eml\n" + root + "/one/b.msg");
    {
        auto user = Answer(root + "/two", "");
        EXPECT_EQ(KVBBrowseMessageFiles(names, FALSE), IDCANCEL);
    }
    // Cancel leaves the earlier list in place.
    EXPECT_EQ(names, root + "/one/a.eml\n" + root + "/one/b.msg");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Message File Name");
    EXPECT_EQ(shown[0].filters, (QStringList{"Message Files (*.eml, *.msg, *.txt) (*.eml *.msg *.txt)",
                                             "All Files (*.*) (*)"}));
    EXPECT_EQ(shown[1].folder, root + "/one") << "one folder for the process";
}

TEST_F(FileDialogs, LibrariesAndProgramsShareTheirFolder) {
    std::string name;
    {
        auto user = Answer(root + "/two", "lib.dll");
        EXPECT_EQ(KVBBrowseDllFile(name), IDOK);
    }
    EXPECT_EQ(name, root + "/two/lib.dll");
    {
        auto user = Answer(root + "/one", "");
        // Cancelled, so name keeps the library's path; the dialog was still opened in the folder
        // where the library was picked.
        EXPECT_EQ(KVBBrowseExeFile(name), IDCANCEL);
    }
    EXPECT_EQ(name, root + "/two/lib.dll");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Dynamic Library File Name");
    EXPECT_EQ(shown[0].filters,
              (QStringList{"Dunamic Library Files (*.dll) (*.dll)", "All Files (*.*) (*)"}));
    EXPECT_EQ(shown[1].title, "Executable File Name");
    EXPECT_EQ(shown[1].filters, (QStringList{"Executable Files (*.exe) (*.exe)", "All Files (*.*) (*)"}));
    EXPECT_EQ(shown[1].folder, root + "/two");
}

TEST_F(FileDialogs, FolderChooserEndsTheChosenFolderWithASeparator) {
    std::string path = root + "/one";
    std::string title, status;
    {
        ScopedModalDriver user([&](QDialog& window) {
            // Copied while the window is open, since its texts are checked after the call has
            // ended.
            title = window.windowTitle().toStdString();
            status = window.findChild<QLabel*>("status")->text().toStdString();
            window.accept();
        });
        // With both pointers null the title falls back to "Choose Folder". The call answers 0 here
        // and after the cancel below, so the outcome has to be read from path: a folder ending in
        // a separator, or an empty text.
        EXPECT_EQ(KVBBrowseForFolder(path, nullptr, nullptr), 0);
    }
    EXPECT_EQ(path, root + "/one/");
    EXPECT_EQ(title, "Choose Folder");
    EXPECT_EQ(status, root + "/one");
    ScopedModalDriver cancel([](QDialog& window) { window.reject(); });
    EXPECT_EQ(KVBBrowseForFolder(path, nullptr, "Where"), 0);
    EXPECT_EQ(path, "");
}

} // namespace
