/*
 * Wraps the toolkit's file and folder dialogs for the configuration pages. The file choosers all
 * go through RunFrom, which supplies the starting folder and stores the one the dialog ends in;
 * Browse serves callers with fixed-size name buffers, BrowseProgram and KVBBrowseMessageFiles
 * those with strings. The remembered folders are either the caller's string or function statics
 * shared by the process. The folder chooser stands apart: it starts from its own path argument and
 * remembers nothing else.
 */
#include "framework/ui/FileDialogs.h"

#include "framework/text/FileDialogNames.h"
#include "platform/ui/FolderDialog.h"

#include <algorithm>
#include <cstring>

namespace {
using namespace vlm::ui;

constexpr DWORD kOpenFlags = OFN_EXPLORER | OFN_LONGNAMES | OFN_NONETWORKBUTTON | OFN_NOREADONLYRETURN |
                             OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
constexpr DWORD kSaveFlags = OFN_EXPLORER | OFN_LONGNAMES | OFN_ENABLESIZING | OFN_OVERWRITEPROMPT |
                             OFN_CREATEPROMPT | OFN_NOREADONLYRETURN | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
constexpr DWORD kMessageFlags = OFN_EXPLORER | OFN_LONGNAMES | OFN_FILEMUSTEXIST;
constexpr UINT kFolderFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_VALIDATE | BIF_NEWDIALOGSTYLE |
                              BIF_BROWSEFORCOMPUTER | BIF_SHAREABLE;

constexpr const char* kMessageFilter =
    "Message Files (*.eml, *.msg, *.txt)|*.eml;*.msg;*.txt|All Files (*.*)|*.*||";
constexpr const char* kDllFilter = "Dunamic Library Files (*.dll)|*.dll|All Files (*.*)|*.*||";
constexpr const char* kExeFilter = "Executable Files (*.exe)|*.exe|All Files (*.*)|*.*||";

std::string& MessageFolder() {
    static std::string folder;
    return folder;
}

std::string& ProgramFolder() {
    static std::string folder;
    return folder;
}

// Runs dialog from folder and remembers where it was left.
INT_PTR RunFrom(CFileDialogEx& dialog, std::string& folder) {
    dialog.initialDir = folder;
    const INT_PTR result = dialog.DoModal();
    // Stored on cancel as well; an empty answer keeps the earlier folder rather than resetting it.
    if (!dialog.GetFolderPath().empty())
        folder = dialog.GetFolderPath();
    return result;
}

// Copies text into name, cut to size - 1 bytes; the length copied.
int CopyInto(char* name, int size, const std::string& text) {
    // Returning 0 for a missing or zero-sized buffer looks like a cancelled dialog to callers of
    // Browse.
    if (!name || size <= 0)
        return 0;
    // One byte stays free for the terminator: with size 8, a 10-byte name is cut to 7 bytes and 7
    // is returned.
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(name, text.data(), length);
    name[length] = 0;
    return static_cast<int>(length);
}

// The buffer is both the proposal and the result; it is written only after OK, so a cancelled
// dialog keeps the caller's text.
int Browse(bool open, char* name, int size, const char* title, std::string& folder, const char* filter) {
    CFileDialogEx dialog(open ? TRUE : FALSE, nullptr, name, open ? kOpenFlags : kSaveFlags, filter);
    dialog.title = title ? title : "";
    if (RunFrom(dialog, folder) != IDOK)
        return 0;
    std::string chosen = dialog.GetPathName();
    // A typed "report" under the filter pattern "*.txt" comes back as "report.txt".
    if (!open)
        chosen = vlm::WithFilterExtension(chosen, dialog.GetFilterPattern(dialog.filterIndex));
    return CopyInto(name, size, chosen);
}

INT_PTR BrowseProgram(std::string& name, const char* title, const char* filter) {
    CFileDialogEx dialog(TRUE, nullptr, nullptr, kOpenFlags, filter);
    dialog.title = title;
    const INT_PTR result = RunFrom(dialog, ProgramFolder());
    if (result == IDOK)
        name = dialog.GetPathName();
    return result;
}
} // namespace

int KVBBrowseForFile(char* name, int size, const char* title, std::string& folder, const char* filter) {
    return Browse(true, name, size, title, folder, filter);
}

int KVBBrowseTextFile(char* name, int size, const char* title, std::string& folder) {
    return KVBBrowseForFile(name, size, title, folder, KVB_TEXT_FILE_FILTER);
}

int KVBBrowseSaveFile(char* name, int size, const char* title, std::string& folder, const char* filter) {
    return Browse(false, name, size, title, folder, filter);
}

int KVBBrowseSaveTextFile(char* name, int size, const char* title, std::string& folder) {
    // Rewrites the buffer before the dialog opens, so the adjusted proposal remains there even if
    // the user cancels.
    CopyInto(name, size, vlm::TextFileProposal(name ? name : ""));
    return KVBBrowseSaveFile(name, size, title, folder, KVB_TEXT_FILE_FILTER);
}

INT_PTR KVBBrowseMessageFiles(std::string& names, BOOL multiple) {
    CFileDialogEx dialog(TRUE, nullptr, nullptr, kMessageFlags | (multiple ? OFN_ALLOWMULTISELECT : 0),
                         kMessageFilter);
    dialog.title = "Message File Name";
    const INT_PTR result = RunFrom(dialog, MessageFolder());
    if (result != IDOK)
        return result;
    // Cleared only after OK, so a cancelled dialog leaves the caller's list.
    names.clear();
    for (const std::string& path : dialog.GetPathNames()) {
        if (!names.empty())
            names += '\n';
        names += path;
    }
    return result;
}

INT_PTR KVBBrowseDllFile(std::string& name) {
    return BrowseProgram(name, "Dynamic Library File Name", kDllFilter);
}

INT_PTR KVBBrowseExeFile(std::string& name) {
    return BrowseProgram(name, "Executable File Name", kExeFilter);
}

int KVBBrowseForFolder(std::string& path, QWidget* owner, const char* title) {
    const std::optional<std::string> chosen =
        BrowseForFolder({owner, title ? title : "Choose Folder", path, kFolderFlags});
    path = chosen.value_or(std::string());
    // "/home/docs" becomes "/home/docs/", while "/" stays as it is and a cancelled choice stays
    // empty.
    if (!path.empty() && path.back() != '/')
        path += '/';
    return 0;
}
