// WaitCursor: the hourglass for the life of the object, over whatever cursor was shown; the cursor
// before it comes back when it ends. Objects nest.
#pragma once

namespace vlm::ui {

class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Whether a wait cursor is shown now.
bool IsWaitCursorShown();

} // namespace vlm::ui
