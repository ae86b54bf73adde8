// FileDialog: the dialog library's open and save dialog, over Qt's own file dialog (never the
// desktop's native one, so that the modal driver and snapshots reach it like any other dialog).
//
// The filter is the library's text of description and pattern pairs, each part ended by "|"
// ("Text Files (*.txt)|*.txt|All Files (*.*)|*.*||"); a pair's patterns are separated by ";". The
// pattern "*.*" means every file, as on the platform, also a name without an extension. Qt's
// dialog leaves the process's current folder alone: GetFolderPath tells the folder it showed when
// it closed, which the platform's dialog would have left current.
#pragma once

#include "platform/com/Types.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/WindowTypes.h"

#include <string>
#include <vector>

class QWidget;

namespace vlm::ui {

inline constexpr DWORD OFN_READONLY = 0x1;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
inline constexpr DWORD OFN_HIDEREADONLY = 0x4;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x2000;
inline constexpr DWORD OFN_NOREADONLYRETURN = 0x8000;
inline constexpr DWORD OFN_NONETWORKBUTTON = 0x20000;
inline constexpr DWORD OFN_EXPLORER = 0x80000;
inline constexpr DWORD OFN_LONGNAMES = 0x200000;
inline constexpr DWORD OFN_ENABLESIZING = 0x800000;

class FileDialog {
public:
    // An open dialog (openFileDialog TRUE) or a save dialog. A default extension (without its
    // dot) is added to a saved name that has none; fileName is the proposed name.
    FileDialog(BOOL openFileDialog, const char* defaultExtension = nullptr, const char* fileName = nullptr,
               DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
               QWidget* parent = nullptr);

    // Set before DoModal: the folder shown first (empty: the current folder), the title (empty:
    // "Open" or "Save As"), the flags and the filter pair shown first, from 1.
    std::string initialDir;
    std::string title;
    DWORD flags;
    int filterIndex = 1;

    // IDOK or IDCANCEL (also when no window can be made).
    INT_PTR DoModal();

    // The chosen file, or the first of several; empty before OK.
    std::string GetPathName() const;
    // Every chosen file (several with OFN_ALLOWMULTISELECT), full paths in the order chosen.
    const std::vector<std::string>& GetPathNames() const { return chosen_; }
    // The folder the dialog showed when it closed; empty when it never showed.
    const std::string& GetFolderPath() const { return folder_; }
    // The pattern of filter pair index (from 1), empty when there is none.
    std::string GetFilterPattern(int index) const;

private:
    struct FilterPair {
        std::string description;
        std::string pattern;
    };

    bool open_;
    std::string defaultExtension_;
    std::string fileName_;
    std::vector<FilterPair> filters_;
    QWidget* parent_;
    std::vector<std::string> chosen_;
    std::string folder_;
};

} // namespace vlm::ui
