#pragma once
#include "Views/Editor/ContinuousSlider.h"

#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

namespace quill::test {

// The point of the native slider's groove where the knob's centre stands for
// `fraction` (0 = leading end, 1 = trailing end) of the slider's positions.
inline QPoint sliderPoint(EditingSlider* slider, double fraction) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const int span = groove.width() - handle.width();
    return {groove.x() + handle.width() / 2 + int(std::lround(fraction * span)), handle.center().y()};
}

// The centre of the knob where it stands now.
inline QPoint knobPoint(EditingSlider* slider) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

// A mouse drag on the knob through the given fractions of the track, released at the last.
inline void dragKnob(EditingSlider* slider, std::initializer_list<double> fractions) {
    QTest::mousePress(slider, Qt::LeftButton, {}, knobPoint(slider));
    QPoint last = knobPoint(slider);
    for (const double f : fractions) {
        last = sliderPoint(slider, f);
        QTest::mouseMove(slider, last);
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, last);
}

}  // namespace quill::test
