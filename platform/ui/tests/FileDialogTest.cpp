/*
 * Runs the file dialog and the folder chooser over real files in a temporary home, with a driver
 * callback working the QFileDialog as a user would. The callback checks what the dialog was set up
 * with, picks or rejects, and the code after DoModal checks the answers. The fixture builds the
 * same small folder before each test: two files with extensions, one without, and a subfolder.
 */
#include "platform/ui/FileDialog.h"
#include "platform/testing/TempHome.h"
#include "platform/ui/FolderDialog.h"
#include "platform/ui/testing/UiDriving.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace file_dialog_test {

using namespace vlm::ui;
using vlm::ui::testing::ScopedModalDriver;

namespace {

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Creates the folder and its subfolder in one go. It must come first, as ofstream does not
        // create missing directories.
        std::filesystem::create_directories(folder + "/sub");
        for (const char* name : {"a.txt", "b.log", "README"})
            std::ofstream(folder + "/" + name) << "x";
    }
    vlm::testing::TempHome home;
    // Declared after home because members are initialised in order of declaration and this one
    // reads home.Path().
    const std::string folder = home.Path() + "/files";
};

TEST_F(FileDialogTest, OpenDialogShowsTheFiltersAndAnswersTheChosenFile) {
    FileDialog dialog(
        TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST,
        "Text Files (*.txt)|*.txt|Message Files (*.eml, *.msg)|*.eml;*.msg|All Files (*.*)|*.*||");
    dialog.initialDir = folder;
    dialog.title = "Pick";
    ScopedModalDriver user([&](QDialog& window) {
        auto& files = static_cast<QFileDialog&>(window);
        EXPECT_EQ(files.windowTitle(), "Pick");
        EXPECT_EQ(files.directory().absolutePath(), QString::fromStdString(folder));
        // The description is kept and the patterns follow in brackets, with semicolons turned into
        // spaces. *.* becomes * so that names without a dot, such as README, match as well.
        EXPECT_EQ(files.nameFilters(),
                  (QStringList{"Text Files (*.txt) (*.txt)", "Message Files (*.eml, *.msg) (*.eml *.msg)",
                               "All Files (*.*) (*)"}));
        EXPECT_EQ(files.fileMode(), QFileDialog::ExistingFile);
        files.selectNameFilter("All Files (*.*) (*)");
        files.selectFile("README");
        window.accept();
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), folder + "/README");
    EXPECT_EQ(dialog.GetFolderPath(), folder);
    // Filters are counted from 1, so the third one chosen above gives 3.
    EXPECT_EQ(dialog.filterIndex, 3);
    // Answers the pattern as the caller wrote it, semicolon included. Index 4 lies past the three
    // filters and gives an empty string.
    EXPECT_EQ(dialog.GetFilterPattern(2), "*.eml;*.msg");
    EXPECT_EQ(dialog.GetFilterPattern(4), "");
}

TEST_F(FileDialogTest, SeveralFilesWithMultipleSelection) {
    FileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT,
                      "All Files (*.*)|*.*||");
    dialog.initialDir = folder;
    ScopedModalDriver user([&](QDialog& window) {
        auto& files = static_cast<QFileDialog&>(window);
        EXPECT_EQ(files.fileMode(), QFileDialog::ExistingFiles);
        // Quoted names with a space between them stand for several files, as typed into the name
        // field.
        files.selectFile("\"a.txt\" \"b.log\"");
        window.accept();
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathNames(), (std::vector<std::string>{folder + "/a.txt", folder + "/b.log"}));
}

TEST_F(FileDialogTest, CancelAnswersNothingButTellsTheFolder) {
    // FALSE asks for a save dialog. No title is set, so the check below sees the default one.
    FileDialog dialog(FALSE, nullptr, "proposed.txt", OFN_OVERWRITEPROMPT, "Text Files (*.txt)|*.txt||");
    dialog.initialDir = folder;
    ScopedModalDriver user([&](QDialog& window) {
        auto& files = static_cast<QFileDialog&>(window);
        EXPECT_EQ(files.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(files.windowTitle(), "Save As");
        // Moves to the subfolder before rejecting: the folder is still reported after a cancel,
        // though the path name stays empty.
        files.setDirectory(QString::fromStdString(folder + "/sub"));
        files.reject();
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetPathName(), "");
    EXPECT_EQ(dialog.GetFolderPath(), folder + "/sub");
}

TEST_F(FileDialogTest, FolderChooserSelectsTheInitialFolderAndShowsTheSelectionAsStatus) {
    ScopedModalDriver user([&](QDialog& window) {
        auto& files = static_cast<QFileDialog&>(window);
        EXPECT_EQ(files.windowTitle(), "Choose");
        EXPECT_EQ(files.fileMode(), QFileDialog::Directory);
        // The label is found by its object name, so that name is part of what the chooser must
        // provide.
        const auto* status = files.findChild<QLabel*>("status");
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->text(), QString::fromStdString(folder + "/sub"));
        window.accept();
    });
    EXPECT_EQ(BrowseForFolder({nullptr, "Choose", folder + "/sub", BIF_STATUSTEXT}), folder + "/sub");
    // Installed over the first driver, which is still alive. The two are destroyed in reverse
    // order, so each puts back the one it replaced.
    ScopedModalDriver cancel([](QDialog& window) { window.reject(); });
    // Cancelling gives no value at all, which a caller can tell apart from an empty path.
    EXPECT_EQ(BrowseForFolder({nullptr, "Choose", folder, BIF_STATUSTEXT}), std::nullopt);
}

} // namespace

} // namespace file_dialog_test
