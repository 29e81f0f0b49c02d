/*
 * Checks that a slider or spin box inside a scrolling panel leaves the wheel to the panel until it
 * has the keyboard focus. The same wheel event is sent over the control twice, first without the
 * focus and then with it, and both the control's value and the panel's scroll bar are read each
 * time: one must move and the other stay.
 */
#include "Views/Shell/FocusedWheel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QSpontaneKeyEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>

using namespace quill;

namespace {

// One notch down over the middle of `widget`, delivered as the window system does
// (spontaneous: left unaccepted, it goes on to the parents).
void wheelOver(QWidget* widget) {
    const QPointF at = QRectF(widget->rect()).center();
    // The angle is in eighths of a degree: -120 is 15 degrees, one notch of a common mouse wheel,
    // and the minus sign means down.
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(widget, &event);
}

}  // namespace

TEST(FocusedWheel, AnUnfocusedControlPassesTheWheelToThePanelAFocusedOneTakesIt) {
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        std::function<int(QWidget*)> value;
    };
    const Case cases[] = {
        {"slider",
         [] {
             auto* s = new QSlider(Qt::Horizontal);
             s->setRange(0, 100);
             // Starting inside the range leaves room for a step either way; at 0 a downward notch
             // could change nothing.
             s->setValue(50);
             return s;
         },
         [](QWidget* w) { return static_cast<QSlider*>(w)->value(); }},
        {"spin box",
         [] {
             auto* s = new QSpinBox;
             s->setRange(0, 100);
             s->setValue(50);
             return s;
         },
         [](QWidget* w) { return static_cast<QSpinBox*>(w)->value(); }},
    };
    for (const Case& c : cases) {
        QScrollArea area;
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        QWidget* control = c.make();
        takeWheelOnlyWhenFocused(control);
        column->addWidget(control);
        // Makes the content far taller than the 300 pixel area, so that there is something to
        // scroll.
        column->addSpacing(2000);
        area.setWidget(content);
        area.resize(200, 300);
        area.show();
        QApplication::processEvents();
        control->clearFocus();  // the window gave its only focusable widget the focus
        ASSERT_GT(area.verticalScrollBar()->maximum(), 0) << c.name;
        // StrongFocus takes the focus by Tab and click but not by wheel; with WheelFocus the first
        // notch would itself give the control the focus.
        EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus) << c.name;

        wheelOver(control);
        EXPECT_EQ(c.value(control), 50) << c.name << " changed without the focus";
        EXPECT_GT(area.verticalScrollBar()->value(), 0) << c.name << ": the panel did not scroll";
        EXPECT_FALSE(control->hasFocus()) << c.name;

        // Back to the top, so that a scroll bar still at 0 at the end proves the panel did not
        // move.
        area.verticalScrollBar()->setValue(0);
        area.activateWindow();
        control->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(control->hasFocus()) << c.name;
        wheelOver(control);
        // Only a change is asked for, since the size of a step depends on the control and the
        // system's scroll setting.
        EXPECT_NE(c.value(control), 50) << c.name << " ignored the wheel with the focus";
        EXPECT_EQ(area.verticalScrollBar()->value(), 0) << c.name;
    }
}
