/*
 * Ties a Window object and a QWidget together in both directions: the object holds the widget, and
 * the widget carries the object's address in a dynamic property that FromWidget reads back. An
 * event filter owned by the object passes the widget's events to OnEvent. SubclassDlgItem finds a
 * control and hands it to SubclassWidget, which attaches and then calls PreSubclassWindow; Detach
 * takes both links away again.
 */
#include "platform/ui/Window.h"

#include "platform/ui/ControlId.h"

#include <QEvent>
#include <QVariant>

namespace vlm::ui {

namespace {
constexpr const char* kObjectProperty = "vlmWindowObject";
}

class Window::EventHook final : public QObject {
public:
    explicit EventHook(Window& owner) : owner_(owner) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        return watched == owner_.widget_ && owner_.OnEvent(event);
    }

private:
    Window& owner_;
};

Window::Window() : hook_(std::make_unique<EventHook>(*this)) {}

Window::~Window() {
    Detach();
}

Window* Window::FromWidget(const QWidget* widget) {
    // A widget without the property yields an invalid QVariant, whose value is 0 and so a null
    // pointer.
    return widget ? reinterpret_cast<Window*>(widget->property(kObjectProperty).value<quintptr>()) : nullptr;
}

Window* Window::GetParentWindow() const {
    for (QWidget* w = widget_ ? widget_->parentWidget() : nullptr; w; w = w->parentWidget())
        if (Window* object = FromWidget(w))
            return object;
    return nullptr;
}

bool Window::SubclassDlgItem(int id, Window* parent) {
    return parent && SubclassWidget(parent->GetDlgItem(id));
}

bool Window::SubclassWidget(QWidget* widget) {
    if (!widget || FromWidget(widget))
        return false;
    Attach(widget);
    PreSubclassWindow();
    return true;
}

QObject* Window::ConnectionContext() const {
    return hook_.get();
}

QWidget* Window::GetDlgItem(int id) const {
    return FindControl(widget_, id);
}

int Window::GetDlgCtrlID() const {
    return ControlId(widget_);
}

void Window::Attach(QWidget* widget) {
    // Without this, the former widget would keep the address of an object that has moved on.
    Detach();
    widget_ = widget;
    widget->setProperty(kObjectProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    widget->installEventFilter(hook_.get());
}

void Window::Detach() {
    // The QPointer is already null when the widget was destroyed first; then there is nothing to
    // undo.
    if (widget_) {
        widget_->removeEventFilter(hook_.get());
        // Setting an invalid QVariant removes the dynamic property, which lets another object
        // attach later.
        widget_->setProperty(kObjectProperty, QVariant());
    }
    widget_ = nullptr;
}

} // namespace vlm::ui
