/*
 * Checks the slider that wraps a native integer slider around a range of doubles, and the text its
 * labelled version shows. A mouse drag is reported as editingChanged true, then valueEdited for
 * the values, then editingChanged false; values set from outside move the knob but are not
 * reported as edits. The Fixture records both signals in order, so tests compare the complete
 * history. The static helpers for rounding, tick marks and text are checked with tables.
 */
#include "Views/Editor/ContinuousSlider.h"
#include "Views/Editor/LabeledSlider.h"

#include "SliderTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>

#include <clocale>
#include <cmath>
#include <limits>

using namespace quill;
using quill::test::knobPoint;
using quill::test::sliderPoint;

namespace {

// Logs the two signals separately: editing holds the start and end of drags, written the values
// reported by the user's input.
struct Fixture {
    ContinuousSlider slider;
    std::vector<bool> editing;
    std::vector<double> written;

    Fixture(double lower, double upper, std::optional<double> step = std::nullopt) : slider(lower, upper, step) {
        QObject::connect(&slider, &ContinuousSlider::editingChanged, [this](bool on) { editing.push_back(on); });
        QObject::connect(&slider, &ContinuousSlider::valueEdited, [this](double v) { written.push_back(v); });
        slider.resize(220, 30);
        slider.show();
    }
    EditingSlider* native() const { return slider.nativeSlider(); }
};

}  // namespace

TEST(ContinuousSlider, ADragIsBracketedAndTheModelWaitsUntilRelease) {
    Fixture f(-1, 1);
    // Known starting point, so that the press on the knob begins in the middle of the range.
    f.slider.setValue(0);
    QTest::mousePress(f.native(), Qt::LeftButton, {}, knobPoint(f.native()));
    // The bracket opens on the press itself, before a value is written, so a listener can note the
    // state before the drag.
    EXPECT_EQ(f.editing, std::vector<bool>{true});
    QTest::mouseMove(f.native(), sliderPoint(f.native(), 0.75));
    ASSERT_FALSE(f.written.empty());
    // Three quarters of the way from -1 to 1 is 0.5; the tolerance covers the knob landing on
    // whole pixels.
    EXPECT_NEAR(f.written.back(), 0.5, 0.03);
    const double knob = f.slider.knobValue();

    f.slider.setValue(-0.8);  // the model changes while the button is held
    // The knob stays under the pointer during the drag; the -0.8 is held back and shown after the
    // release.
    EXPECT_DOUBLE_EQ(f.slider.knobValue(), knob);

    QTest::mouseRelease(f.native(), Qt::LeftButton, {}, sliderPoint(f.native(), 0.75));
    EXPECT_EQ(f.editing, (std::vector<bool>{true, false}));
    EXPECT_DOUBLE_EQ(f.slider.knobValue(), -0.8);  // after release the knob shows the model
    const auto writes = f.written.size();

    // A model value 0.00005 away leaves the knob; 0.0002 moves it; neither is written.
    f.slider.setValue(-0.8 + 0.00005);
    EXPECT_DOUBLE_EQ(f.slider.knobValue(), -0.8);
    f.slider.setValue(-0.8 + 0.0002);
    EXPECT_DOUBLE_EQ(f.slider.knobValue(), -0.8 + 0.0002);
    EXPECT_EQ(f.written.size(), writes);
}

TEST(ContinuousSlider, TrackClickJumpsThereAsOneDragAndHidingEndsADrag) {
    Fixture f(-1, 1);
    // A click on the bare track counts as a complete drag: start, one value, end.
    QTest::mouseClick(f.native(), Qt::LeftButton, {}, sliderPoint(f.native(), 0.75));
    EXPECT_EQ(f.editing, (std::vector<bool>{true, false}));
    ASSERT_EQ(f.written.size(), 1u);
    EXPECT_NEAR(f.written[0], 0.5, 0.03);

    QTest::mousePress(f.native(), Qt::LeftButton, {}, knobPoint(f.native()));
    // Hiding must close the bracket by itself, or a listener would wait for an end that never
    // comes. The release afterwards adds nothing, hence four entries and not five.
    f.slider.hide();
    QTest::mouseRelease(f.native(), Qt::LeftButton, {}, knobPoint(f.native()));
    EXPECT_EQ(f.editing, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(f.slider.isTracking());
}

TEST(ContinuousSlider, KeyboardWritesWithoutBracketAndRebindingTakesEffectAtTheNextDrag) {
    Fixture f(0, 10, 1.0);
    f.native()->setFocus();
    QTest::keyClick(f.native(), Qt::Key_Right);
    EXPECT_TRUE(f.editing.empty());
    // With step 1 on 0 to 10 each position is one whole step, so a single key press goes from 0 to
    // 1.
    ASSERT_EQ(f.written.size(), 1u);
    EXPECT_EQ(f.written[0], 1);

    // Null for receiver and method drops all connections of this one signal, while the log of
    // written values stays connected.
    QObject::disconnect(&f.slider, &ContinuousSlider::editingChanged, nullptr, nullptr);
    std::vector<bool> second;
    QObject::connect(&f.slider, &ContinuousSlider::editingChanged, [&](bool on) { second.push_back(on); });
    // Pressing and releasing on the knob without moving still gives a full bracket, now heard by
    // the new listener alone.
    QTest::mouseClick(f.native(), Qt::LeftButton, {}, knobPoint(f.native()));
    EXPECT_TRUE(f.editing.empty());
    EXPECT_EQ(second, (std::vector<bool>{true, false}));
}

TEST(ContinuousSlider, WrittenValuesFollowTheStep) {
    // Values go to the nearest multiple of the step, halves away from zero: 0.37 / 0.25 = 1.48
    // gives 0.25, and 0.38 / 0.25 = 1.52 gives 0.5. A missing, zero, negative or NaN step leaves
    // the value as it is.
    const struct {
        double knob;
        std::optional<double> step;
        double written;
    } cases[] = {{2.5, 1.0, 3},     {-2.5, 1.0, -3},         {0.37, 0.25, 0.25}, {0.38, 0.25, 0.5},
                 {0.37, {}, 0.37},  {0.37, 0.0, 0.37},       {0.37, -1.0, 0.37},
                 {0.37, std::numeric_limits<double>::quiet_NaN(), 0.37}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ContinuousSlider::writtenValue(c.knob, c.step), c.written) << c.knob;

    // Through the knob: 2.5 on a step-1 slider without marks is written as 3.
    Fixture f(-10, 10, 1.0);
    ASSERT_EQ(f.slider.tickMarkCount(), 0);
    // The knob position for 2.5: it lies 12.5 above the lower end of a range 20 wide. The formula
    // only holds without marks, as asserted above, since a marked slider has one position per
    // mark.
    f.native()->setValue(ContinuousSlider::freePositions * 12.5 / 20);
    ASSERT_EQ(f.written.size(), 1u);
    EXPECT_EQ(f.written[0], 3);
}

TEST(ContinuousSlider, TickMarksOnlyForWholeStepsUpToTwelveMarks) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The count is the number of steps plus one: 0 to 11 gives 12, the most allowed, and 0 to 12
    // would give 13, so none. Half steps, empty or reversed ranges and ones too large to count
    // also give none.
    const struct {
        double lower, upper;
        std::optional<double> step;
        int marks;
    } cases[] = {{0, 10, 1.0, 11}, {0, 11, 1.0, 12},  {0, 12, 1.0, 0},   {0, 2, 0.5, 0},    {4, 80, 1.0, 0},
                 {0, 1, {}, 0},    {0, inf, 1.0, 0},  {0, 1e300, 1.0, 0}, {5, 5, 1.0, 0},   {10, 0, 1.0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ContinuousSlider::tickMarkCount(c.lower, c.upper, c.step), c.marks) << c.lower << "…" << c.upper;
        // Building a real slider from each row shows that the constructor copes with infinite and
        // reversed ranges too.
        ContinuousSlider slider(c.lower, c.upper, c.step);
        EXPECT_EQ(slider.tickMarkCount(), c.marks);
        EXPECT_EQ(slider.nativeSlider()->tickPosition() != QSlider::NoTicks, c.marks > 0);
        EXPECT_EQ(slider.nativeSlider()->maximum(), c.marks > 0 ? c.marks - 1 : ContinuousSlider::freePositions);
    }
    // Snapping: every position of a marked slider is a whole step.
    Fixture f(0, 10, 1.0);
    // 0.43 of the way would be 4.3, which lies between two marks.
    QTest::mouseClick(f.native(), Qt::LeftButton, {}, sliderPoint(f.native(), 0.43));
    ASSERT_EQ(f.written.size(), 1u);
    EXPECT_EQ(f.written[0], std::round(f.written[0]));
}

TEST(ContinuousSlider, AValueOutsideTheRangeIsShownAtTheEndAndNeverWritten) {
    Fixture f(-1, 1);
    f.slider.setValue(1.5);
    // Only the display is limited to the range; the 1.5 is not sent back to the model as 1.
    EXPECT_EQ(f.native()->value(), f.native()->maximum());
    f.slider.setValue(std::numeric_limits<double>::quiet_NaN());
    // Widening the range brings 1.5 within it, and the new step would round it, yet neither change
    // may count as an edit.
    f.slider.setRange(-2, 2);
    f.slider.setStep(0.5);
    EXPECT_TRUE(f.written.empty());
    EXPECT_TRUE(f.editing.empty());
}

TEST(LabeledSlider, ValueTextsInTheCLocaleWhateverTheUsersLocale) {
    // Step 1 gives whole numbers without a plus sign, and a degree unit one decimal. The remaining
    // rows, even the one with step 1.5, get two decimals and a sign. Zero after rounding is a bare
    // 0 in each format.
    const struct {
        double value;
        std::optional<double> step;
        std::optional<QString> unit;
        const char* text;
    } cases[] = {{-0.004, {}, {}, "0"},
                 {0.005, {}, {}, "+0.01"},
                 {-0.25, 0.01, {}, "-0.25"},
                 {99.5, 1.0, QStringLiteral("%"), "100%"},
                 {12, 1.0, QStringLiteral("%"), "12%"},
                 {-0.3, 1.0, {}, "0"},
                 {28, 1.0, {}, "28"},
                 {0.05, {}, QStringLiteral("°"), "+0.1°"},
                 {-3.46, 0.1, QStringLiteral("°"), "-3.5°"},
                 {0.004, {}, QStringLiteral("°"), "0°"},
                 {0.5, 1.5, {}, "+0.50"}};
    const QLocale saved;
    // A null locale only asks for the current name. It is copied into a string because a later
    // setlocale call may overwrite the returned buffer.
    const std::string cLocale = std::setlocale(LC_NUMERIC, nullptr);
    for (const bool german : {false, true}) {
        if (german) {
            // German writes a decimal comma, so text that followed either locale would read
            // "-0,25" and fail.
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
            std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        }
        for (const auto& c : cases)
            EXPECT_EQ(LabeledSlider::valueText(c.value, c.step, c.unit), QString::fromUtf8(c.text)) << c.value;
    }
    // Both locales belong to the whole process, so they are put back before other tests run.
    QLocale::setDefault(saved);
    std::setlocale(LC_NUMERIC, cLocale.c_str());

    LabeledSlider slider(QStringLiteral("Size"), 4, 80, 1.0);
    slider.setValue(28);
    EXPECT_EQ(slider.valueLabel()->text(), "28");
}
