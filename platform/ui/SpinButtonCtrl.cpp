/*
 * Steps a number shown in a line edit by arrow buttons or by keys caught through an event filter.
 * Both routes end in Step, which takes the buddy's text as the starting value and stores the
 * result through SetPosition, so that position and text agree again. SpinButtonCtrl only forwards
 * to the widget attached to it and does nothing, or returns 0, when that widget is of another
 * kind.
 */
#include "platform/ui/SpinButtonCtrl.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vlm::ui {

namespace {

constexpr int kDefaultUpper = 100;
// Wide enough for the arrows, as narrow as the platform's control beside its buddy.
constexpr int kButtonWidth = 16;

class UpDownWidget final : public QWidget {
public:
    explicit UpDownWidget(QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (const bool up : {true, false}) {
            auto* button = new QToolButton(this);
            button->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
            button->setAutoRepeat(true);
            button->setFixedWidth(kButtonWidth);
            button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
            QObject::connect(button, &QToolButton::clicked, this, [this, up] { Step(up ? 1 : -1); });
            layout->addWidget(button);
        }
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }

    void SetBuddy(QLineEdit* buddy) {
        // buddy_ is a QPointer and turns null when the line edit is destroyed, so this test also
        // covers a buddy that has gone.
        if (buddy_)
            buddy_->removeEventFilter(this);
        buddy_ = buddy;
        if (buddy_)
            buddy_->installEventFilter(this);
    }
    void SetRange(int lower, int upper) {
        // The position and the buddy's text are not moved here; the new range takes effect at the
        // next SetPosition or Step.
        lower_ = lower;
        upper_ = upper;
    }
    int Lower() const { return lower_; }
    int Upper() const { return upper_; }
    int Position() const { return position_; }
    void SetPosition(int position) {
        position_ = Clamp(position);
        if (buddy_)
            buddy_->setText(QString::number(position_));
    }

    void Step(int delta) {
        // The buddy can stay enabled while this control is disabled, and its arrow keys still
        // arrive here.
        if (!isEnabled())
            return;
        // ok stays false without a buddy and for text that is empty, not a number or too large for
        // an int. The step then starts from position_.
        bool ok = false;
        const int shown = buddy_ ? buddy_->text().trimmed().toInt(&ok) : 0;
        // Clamping comes before and after the step. With the range 0 to 100 and 250 typed in, Down
        // gives 99 and Up gives 100.
        SetPosition(Clamp(ok ? shown : position_) + delta);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The type first: while the buddy is destroyed it is no longer a line edit to compare with.
        if (event->type() == QEvent::KeyPress && watched == buddy_) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                Step(key == Qt::Key_Up ? 1 : -1);
                // The key is consumed, even when Step changed nothing, so the line edit does not
                // handle it as well.
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    int Clamp(int value) const {
        // std::clamp needs its bounds in order, while SetRange accepts them either way round; 100
        // and 0 bound the same values as 0 and 100.
        return std::clamp(value, std::min(lower_, upper_), std::max(lower_, upper_));
    }

    QPointer<QLineEdit> buddy_;
    int lower_ = 0;
    int upper_ = kDefaultUpper;
    int position_ = 0;
};

UpDownWidget* Control(const Window& window) {
    // UpDownWidget has no Q_OBJECT macro, so qobject_cast cannot be used to recognize it.
    return dynamic_cast<UpDownWidget*>(window.GetWidget());
}

} // namespace

QWidget* CreateSpinButtonControl(QWidget* parent) {
    return new UpDownWidget(parent);
}

void SpinButtonCtrl::SetBuddy(QLineEdit* buddy) {
    if (UpDownWidget* control = Control(*this))
        control->SetBuddy(buddy);
}

void SpinButtonCtrl::SetRange(int lower, int upper) {
    if (UpDownWidget* control = Control(*this))
        control->SetRange(lower, upper);
}

int SpinButtonCtrl::GetRangeMin() const {
    const UpDownWidget* control = Control(*this);
    return control ? control->Lower() : 0;
}

int SpinButtonCtrl::GetRangeMax() const {
    const UpDownWidget* control = Control(*this);
    return control ? control->Upper() : 0;
}

void SpinButtonCtrl::SetPos(int position) {
    if (UpDownWidget* control = Control(*this))
        control->SetPosition(position);
}

int SpinButtonCtrl::GetPos() const {
    const UpDownWidget* control = Control(*this);
    return control ? control->Position() : 0;
}

} // namespace vlm::ui
