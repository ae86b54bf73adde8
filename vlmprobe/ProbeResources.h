// The program's resources: its icon (128) and the about box's system-menu item.
#pragma once

#include "platform/com/Types.h"

#include <QIcon>

inline constexpr int IDR_MAINFRAME = 128;
// The system-menu command of the about box, and its text (string 101).
inline constexpr UINT IDM_ABOUTBOX = 0x10;
inline constexpr const char* kAboutBoxText = "&About VLM MFC...";

// Icon 128 in its big (32 pixels) and small (16 pixels) sizes: an envelope under a magnifying glass.
QIcon ProbeIcon();
