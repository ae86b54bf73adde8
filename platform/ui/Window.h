// Window: the C++ object of the dialog class library that stands for one window (a dialog, a page,
// a control) and outlives it: it is made before its window, attached to it when the window is
// created or when it subclasses an existing control, and sees the window's events first.
#pragma once

#include "platform/ui/Command.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QEvent;

namespace vlm::ui {

class Window : public CommandTarget {
public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The window, or null before it is created and after it is destroyed.
    QWidget* GetWidget() const { return widget_; }
    // The object attached to widget, or null.
    static Window* FromWidget(const QWidget* widget);
    // The object of the nearest ancestor window that has one, or null.
    Window* GetParentWindow() const;

    // Attaches this object to the control id of parent's window: from now on it sees the control's
    // events. False when the control does not exist or already has an object.
    bool SubclassDlgItem(int id, Window* parent);
    bool SubclassWidget(QWidget* widget);
    // The control id under this window, or null.
    QWidget* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;

    BOOL OnCmdMsg(UINT, int, CommandState*) override { return FALSE; }

protected:
    // Sees each event of the window before the window does; true when handled here, so the window
    // does not get it.
    virtual bool OnEvent(QEvent*) { return false; }
    // Runs when SubclassWidget has attached this object to an existing control.
    virtual void PreSubclassWindow() {}
    // The object to tie signal connections to: they end when this object does.
    QObject* ConnectionContext() const;
    void Attach(QWidget* widget);
    void Detach();

private:
    class EventHook;
    QPointer<QWidget> widget_;
    std::unique_ptr<EventHook> hook_;
};

} // namespace vlm::ui
