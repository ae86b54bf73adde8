// The file and folder choosers of the configuration pages.
//
// Each file chooser starts in a remembered folder (the current folder while that is empty) and,
// OK or not, remembers the folder its dialog was left in: the caller's folder text for the
// caller-named choosers, one folder of the process for the message files, one shared by the
// library and program choosers. The process's current folder is never changed. Filters are the
// dialog library's "description|pattern|...||" text; the open dialogs take existing files only.
//
// Paths come back with this system's separator "/": the folder chooser ends its path with it, and
// several message files are full paths separated by LF.
#pragma once

#include "platform/ui/FileDialog.h"
#include "platform/win32/WindowTypes.h"

#include <string>

class QWidget;

// The file dialog of the pages. Qt's dialog always has the places side bar that the platform shows
// only when asked with the larger structure.
using CFileDialogEx = vlm::ui::FileDialog;

inline constexpr const char* KVB_TEXT_FILE_FILTER = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";

// An open dialog titled title with the caller's filter, proposing name (size bytes); on OK the
// chosen path goes into name, cut to size - 1 bytes. The length of the chosen name, 0 when
// cancelled (name unchanged).
int KVBBrowseForFile(char* name, int size, const char* title, std::string& folder, const char* filter);
// KVBBrowseForFile with the text-file filter.
int KVBBrowseTextFile(char* name, int size, const char* title, std::string& folder);
// The same for saving (overwrite prompt): a chosen name without an extension gets the selected
// filter's (its pattern without the first character; "*.*" adds none).
int KVBBrowseSaveFile(char* name, int size, const char* title, std::string& folder, const char* filter);
// The proposal loses < > : " / \ and |, gets ".txt" when it is not empty and holds no "." (both
// written back into name), then KVBBrowseSaveFile with the text-file filter.
int KVBBrowseSaveTextFile(char* name, int size, const char* title, std::string& folder);

// "Message File Name": message files, several when multiple. IDOK or IDCANCEL; on IDOK names holds
// the chosen full path, or the chosen paths separated by LF.
INT_PTR KVBBrowseMessageFiles(std::string& names, BOOL multiple);
// "Dynamic Library File Name" and "Executable File Name". IDOK (name the chosen path) or IDCANCEL.
INT_PTR KVBBrowseDllFile(std::string& name);
INT_PTR KVBBrowseExeFile(std::string& name);

// The folder chooser titled title ("Choose Folder" when null), showing the selected folder's path
// as status, with path (when not empty) selected first. path becomes the chosen folder ending with
// "/", or empty when cancelled. Always 0.
int KVBBrowseForFolder(std::string& path, QWidget* owner, const char* title);
