// CKVBWaitCursor: the wait cursor while a page waits for a slow call (a provider's schema, a server's
// answer); with a window, that window also holds the mouse meanwhile. The cursor and the mouse come
// back when the object ends, on every path.
#pragma once

#include "platform/ui/WaitCursor.h"

#include <QPointer>
#include <QWidget>

class CKVBWaitCursor {
public:
    explicit CKVBWaitCursor(QWidget* window = nullptr) : window_(window) {
        if (window_)
            window_->grabMouse();
    }
    ~CKVBWaitCursor() {
        if (window_)
            window_->releaseMouse();
    }
    CKVBWaitCursor(const CKVBWaitCursor&) = delete;
    CKVBWaitCursor& operator=(const CKVBWaitCursor&) = delete;

private:
    vlm::ui::WaitCursor cursor_;
    QPointer<QWidget> window_;
};
