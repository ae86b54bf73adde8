// HTML Help: compiled help files stood in by their pages, unpacked.
//
// The help file FOLDER/NAME.chm is the folder FOLDER/help/NAME/ that holds its pages, so
// "FOLDER/NAME.chm::/TOPIC" names the file FOLDER/help/NAME/TOPIC ("\" separates like "/"). A popup
// text file holds topics as lines ".topic ID" (ID a number), each followed by its text.
//
// What is asked for goes to the process's help viewer. The default viewer opens a page that exists
// with the desktop's browser and shows a popup text as "What's This?" help at the control; what it
// cannot show (no file, no text, no user) it logs as one line on stderr and answers false.
#pragma once

#include "platform/com/Types.h"
#include "platform/win32/WindowTypes.h"

#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace vlm::ui {

inline constexpr UINT HH_DISPLAY_TOPIC = 0x0;
inline constexpr UINT HH_TP_HELP_CONTEXTMENU = 0x10;
inline constexpr UINT HH_TP_HELP_WM_HELP = 0x11;

// One request as the viewer gets it.
struct HelpRequest {
    UINT command = HH_DISPLAY_TOPIC;
    std::string path;           // the resolved file
    bool exists = false;        // whether path is a file
    QWidget* control = nullptr; // popups: the control the help is for
    LONG helpId = 0;            // popups: the control's help id; 0 when the map does not list it
    std::string text;           // popups: the topic's text; empty when there is none
};

// HH_DISPLAY_TOPIC shows the page named by file (data not used). HH_TP_HELP_WM_HELP and
// HH_TP_HELP_CONTEXTMENU show the popup text of caller (a control) from the text file named by file:
// data points to pairs {control id, help id} ended by a control id 0, and the control's help id
// picks the topic (-1: the control has no help). Other commands are not supported. True when the
// viewer showed something.
bool HtmlHelpA(QWidget* caller, LPCSTR file, UINT command, DWORD_PTR data);

// The file that "FOLDER/NAME.chm::/TOPIC" (or a plain path) names.
std::string ResolveHelpPath(std::string_view file);

using HelpViewer = std::function<bool(const HelpRequest&)>;
// Installs the process's viewer (an empty one restores the default); returns the one it replaces.
HelpViewer SetHelpViewer(HelpViewer viewer);

} // namespace vlm::ui
