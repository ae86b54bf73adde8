// Virtual-key codes of the platform, as the dialog library passes keys to controls (the first
// character of an in-place edit, the key that ended it), and the code of a Qt key event.
#pragma once

#include "platform/com/Types.h"

class QKeyEvent;
class QWidget;

namespace vlm::ui {

inline constexpr UINT VK_LBUTTON = 0x01;
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_F2 = 0x71;

// The virtual key of a key event's key (Backtab counts as Tab); 0 for a key without one here.
UINT VirtualKeyOf(const QKeyEvent& event);

// Hands target a character as if typed: VK_BACK as the Backspace key, a character from VK_SPACE up
// (a UTF-16 code unit) as a key press with that text. Nothing for other values or no target.
void ReplayCharacter(QWidget* target, UINT character);

} // namespace vlm::ui
