// MessageBoxA / MessageBoxW, with the platform's button, icon and answer numbers.
//
// Code that also runs without a user never blocks on a box: the process's presenter answers it. The
// user interface installs a presenter that shows the box; tests install one that records it. With
// none installed the box is written to stderr as one line ("caption: text") and takes its default
// answer: the MB_DEFBUTTONn button of its button set, or the first button when the set has fewer.
// A null caption reads "Error" and a null text is empty, as on the platform.
#pragma once

#include "platform/win32/WindowTypes.h"

#include "platform/com/Types.h"

#include <functional>
#include <string>

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_CANCELTRYCONTINUE = 0x6;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_DEFBUTTON4 = 0x300;
inline constexpr UINT MB_TYPEMASK = 0x00F;
inline constexpr UINT MB_ICONMASK = 0x0F0;
inline constexpr UINT MB_DEFMASK = 0xF00;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// The answer is the id of the button chosen.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
int MessageBoxW(HWND owner, LPCOLESTR text, LPCOLESTR caption, UINT type);

namespace vlm {
// One box as the presenter sees it; texts in the ANSI code page.
struct MessageBoxRequest {
    std::string text;
    std::string caption;
    UINT type = MB_OK;
};

// Answers a box with a button id.
using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;

// Installs the process's presenter (an empty one restores the headless default); returns the one
// it replaces. Not to be called while a box is being answered on another thread.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

// The default button's id for a box type.
int DefaultMessageBoxAnswer(UINT type);
} // namespace vlm
