// Modal message boxes, headless: with no display, a box is one line on stderr and takes its default
// answer, so code that also runs without a user never blocks on one.
#pragma once

#include "platform/com/Types.h"
#include "platform/win32/WindowTypes.h"

#include <functional>
#include <string_view>

// Buttons.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_CANCELTRYCONTINUE = 0x6;
inline constexpr UINT MB_HELP = 0x4000;
// Icons.
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
// Default button.
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_DEFBUTTON4 = 0x300;
// Modality and placement.
inline constexpr UINT MB_APPLMODAL = 0x0;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr UINT MB_TOPMOST = 0x40000;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFMASK = 0xF00;
inline constexpr UINT MB_MODEMASK = 0x3000;
inline constexpr UINT MB_MISCMASK = 0xC000;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;
inline constexpr int IDHELP = 9;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// Shows text under caption (null caption: "Error"; null text: empty) and returns the id of the button
// chosen. With a hook set, the hook sees the box and its answer is the result; otherwise the box is
// written to stderr as one line "caption: text" (line ends in the text become blanks) and the
// default button answers. The window is not used.
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

namespace vlm {
using MessageBoxHook = std::function<int(std::string_view text, std::string_view caption, UINT type)>;

// Routes every later box of the process to hook (an empty hook restores the headless default) and
// returns the hook set before. The hook may be called on any thread, one box at a time per thread.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// The id of type's default button: the MB_DEFBUTTONn-th of its buttons (MB_HELP adds Help as the
// last one), the first button when there is no n-th; an unknown button set counts as MB_OK.
int MessageBoxDefaultAnswer(UINT type);
} // namespace vlm
