/*
 * Installs an event filter that keeps wheel events from a control until it has the focus.
 */
#include "Views/Shell/FocusedWheel.h"

#include <QEvent>
#include <QWidget>

namespace quill {
namespace {

class UnfocusedWheelFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* control = qobject_cast<QWidget*>(watched);
        // Returning false lets the event through, so a focused control gets its wheel events
        // unchanged.
        if (!control || control->hasFocus()) return false;
        // Filtered and left unaccepted: the event goes on to the parents.
        event->ignore();
        return true;
    }
};

}  // namespace

void takeWheelOnlyWhenFocused(QWidget* control) {
    if (!control) return;
    control->setFocusPolicy(Qt::StrongFocus);
    // The control is the filter's parent, so both go together.
    control->installEventFilter(new UnfocusedWheelFilter(control));
}

}  // namespace quill
