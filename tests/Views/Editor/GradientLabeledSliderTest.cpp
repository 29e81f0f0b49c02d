/*
 * Checks how a gradient slider turns pointer positions into values, brackets each drag with
 * editing signals and formats its label. The fixture records both signals in order, so the tests
 * can tell one report from several. Further cases feed it a value outside the range, NaN, and
 * empty or inverted ranges, where the result must stay a finite number.
 */
#include "Views/Editor/GradientLabeledSlider.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <cmath>
#include <limits>

using namespace quill;

namespace {

struct SliderFixture {
    GradientLabeledSlider slider;
    std::vector<bool> editing;
    std::vector<double> values;

    // With the default width, a row that fills the slider leaves 218 − 18 = 200 pixels of thumb
    // travel.
    SliderFixture(double lower, double upper, int width = 218)
        : slider(QStringLiteral("Warmth"), lower, upper, GradientLabeledSlider::warmthGradient()) {
        QObject::connect(&slider, &GradientLabeledSlider::editingChanged, [this](bool on) { editing.push_back(on); });
        QObject::connect(&slider, &GradientLabeledSlider::valueEdited, [this](double v) { values.push_back(v); });
        slider.resize(width, 60);
        slider.show();
    }
    QWidget* row() const { return slider.trackRow(); }
};

}  // namespace

TEST(GradientLabeledSlider, AClickIsOneDragAndEveryDragEndsOnce) {
    SliderFixture f(-1, 1);
    const int w = f.row()->width();
    // The thumb centre keeps 9 pixels from each end. For a row 218 wide the click is at 9 + 150,
    // which gives −1 + 2 × 150 / 200 = 0.5.
    QTest::mouseClick(f.row(), Qt::LeftButton, {}, QPoint(9 + (w - 18) * 3 / 4, 11));
    EXPECT_EQ(f.editing, (std::vector<bool>{true, false}));
    ASSERT_EQ(f.values.size(), 1u);
    EXPECT_NEAR(f.values[0], -1 + 2 * double((w - 18) * 3 / 4) / (w - 18), 1e-9);
    EXPECT_EQ(f.slider.valueLabel()->text(), GradientLabeledSlider::valueText(f.values[0]));

    // A drag cut short by hiding the row still reports its end, once.
    QTest::mousePress(f.row(), Qt::LeftButton, {}, QPoint(20, 11));
    QTest::mouseMove(f.row(), QPoint(40, 11));
    f.slider.hide();
    QTest::mouseRelease(f.row(), Qt::LeftButton, {}, QPoint(40, 11));
    EXPECT_EQ(f.editing, (std::vector<bool>{true, false, true, false}));
}

TEST(GradientLabeledSlider, AValueOutsideTheRangeSitsAtTheEndUntilTheFirstChange) {
    SliderFixture f(-1, 1);
    f.slider.setValue(2);
    const double w = f.row()->width();
    EXPECT_DOUBLE_EQ(f.slider.thumbCenterX(w), 9 + (w - 18));
    EXPECT_TRUE(f.values.empty());  // showing a value never reports it
    // A click 30 pixels past the row is limited to the upper bound, so the out-of-range 2 is
    // replaced by 1.
    QTest::mouseClick(f.row(), Qt::LeftButton, {}, QPoint(int(w) + 30, 11));
    ASSERT_EQ(f.values.size(), 1u);
    EXPECT_DOUBLE_EQ(f.values[0], 1);
}

TEST(GradientLabeledSlider, ValueTexts) {
    const struct {
        double value;
        // Values that round to 0.00 lose sign and decimals, others carry a sign and two decimals.
        const char* text;
    } cases[] = {{0.004, "0"}, {-0.004, "0"}, {0.005, "+0.01"}, {-1, "-1.00"}, {0.5, "+0.50"}};
    for (const auto& c : cases) EXPECT_EQ(GradientLabeledSlider::valueText(c.value), c.text) << c.value;
}

TEST(GradientLabeledSlider, NarrowTrackAndEmptyRangeNeverWriteNaN) {
    GradientLabeledSlider unit(QStringLiteral("t"), 0, 1, {});
    EXPECT_DOUBLE_EQ(unit.valueAt(9.5, 15), 0.5);  // travel max(1, 15 − 18) = 1
    // The offset 40 − 9 = 31 far exceeds the travel of 1, so the result is held at the upper
    // bound.
    EXPECT_DOUBLE_EQ(unit.valueAt(40, 15), 1);

    // With equal bounds there is no span to divide by; the thumb rests at the left end and a click
    // reports the single possible value.
    SliderFixture f(1, 1);
    f.slider.setValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(f.slider.thumbCenterX(15), 9);
    QTest::mouseClick(f.row(), Qt::LeftButton, {}, QPoint(50, 11));
    ASSERT_EQ(f.values.size(), 1u);
    EXPECT_EQ(f.values[0], 1);

    // Bounds in the wrong order act like an empty range: the lower bound 2 comes back for the
    // position tried.
    GradientLabeledSlider inverted(QStringLiteral("t"), 2, -2, {});
    EXPECT_EQ(inverted.valueAt(100, 200), 2);
    EXPECT_DOUBLE_EQ(inverted.thumbCenterX(200), 9);
}

TEST(GradientLabeledSlider, HueGradientWrapsAroundTheCentre) {
    const QGradientStops stops = GradientLabeledSlider::hueGradient(0.02);
    ASSERT_EQ(stops.size(), 7);
    // Hues lie symmetrically around 0.02. The first is 0.02 − 0.066 = −0.046, which wraps to
    // 0.954.
    const double expected[] = {0.954, 0.978, 0.002, 0.02, 0.038, 0.062, 0.086};
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(stops[i].second.hsvHueF(), expected[i], 0.002) << i;
        EXPECT_NEAR(stops[i].second.hsvSaturationF(), 0.88, 0.005);
        EXPECT_NEAR(stops[i].second.valueF(), 0.95, 0.005);
    }
    EXPECT_DOUBLE_EQ(stops.front().first, 0);
    EXPECT_DOUBLE_EQ(stops.back().first, 1);
}
