// BrowseForFolder: the shell's folder chooser, over Qt's own file dialog showing folders only.
// With BIF_STATUSTEXT the dialog shows the path of the folder last selected in a status line, as
// the browse callback of the platform sets it.
#pragma once

#include "platform/com/Types.h"

#include <optional>
#include <string>

class QWidget;

namespace vlm::ui {

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x1;
inline constexpr UINT BIF_STATUSTEXT = 0x4;
inline constexpr UINT BIF_VALIDATE = 0x20;
inline constexpr UINT BIF_NEWDIALOGSTYLE = 0x40;
inline constexpr UINT BIF_BROWSEFORCOMPUTER = 0x1000;
inline constexpr UINT BIF_SHAREABLE = 0x8000;

struct FolderRequest {
    QWidget* owner = nullptr;
    std::string title;
    // Selected when the dialog opens; empty: the current folder.
    std::string initialPath;
    UINT flags = BIF_RETURNONLYFSDIRS;
};

// The chosen folder's full path (without a separator at its end unless it is the root); nothing
// when cancelled or when no window can be made.
std::optional<std::string> BrowseForFolder(const FolderRequest& request);

} // namespace vlm::ui
