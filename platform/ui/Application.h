// The process's Qt application, which every window here needs, and whether a user sees the windows.
#pragma once

namespace vlm::ui {

// Whether a display may be reached: QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY is set.
bool DisplayReachable();

// True when a QApplication runs in this process. When there is none and a display can be reached
// (DisplayReachable) one is created for the rest of the process, leaving the C library's numbers in the
// C locale's form (Qt sets the user's locale); without a display this answers false, so no window can be
// made and the caller takes the answer a user who cancels would give.
bool EnsureApplication();

// As EnsureApplication, but an application made here draws on the offscreen platform whatever
// display there is: for windows that are only rendered to pictures.
bool EnsureOffscreenApplication();

// Whether windows reach a user: false without an application and on the offscreen and minimal
// platforms, where boxes, menus and help are answered and logged instead.
bool HasUser();

} // namespace vlm::ui
