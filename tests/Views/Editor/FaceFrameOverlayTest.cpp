#include "Views/Editor/FaceFrameOverlay.h"

#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

using namespace quill;

namespace {

// Three faces on a 400 × 300 photo shown 800 × 600: A and B apart, C over B's
// lower right quarter; B switched off.
struct FaceFixture {
    test::PressRecorder parent;
    FaceFrameOverlay* overlay = new FaceFrameOverlay(&parent);
    SelectableFace a{QUuid::createUuid(), {20, 200, 60, 80}, true};   // view (40, 40, 120, 160)
    SelectableFace b{QUuid::createUuid(), {200, 100, 100, 100}, false};  // view (400, 200, 200, 200)
    SelectableFace c{QUuid::createUuid(), {250, 50, 100, 100}, true};    // view (500, 300, 200, 200)
    std::vector<QUuid> toggled;

    FaceFixture() {
        parent.resize(800, 600);
        overlay->resize(800, 600);
        overlay->setImagePixelSize({400, 300});
        overlay->setFaces({a, b, c});
        QObject::connect(overlay, &FaceFrameOverlay::toggled, [this](const QUuid& id) { toggled.push_back(id); });
        parent.show();
    }
};

}  // namespace

TEST(FaceFrameOverlay, AClickTogglesThatFaceOnlyAndMissesReachTheViewBelow) {
    FaceFixture f;
    const struct {
        QPoint click;
        std::optional<QUuid> expected;
    } cases[] = {
        {{100, 120}, f.a.id},
        {{450, 250}, f.b.id},
        {{550, 350}, f.c.id},  // where B and C overlap the later face is on top
        {{300, 500}, std::nullopt},
    };
    for (const auto& c : cases) {
        f.toggled.clear();
        f.parent.presses.clear();
        // Outside the boxes the overlay is not there for the pointer at all.
        const bool onBox = f.parent.childAt(c.click) == f.overlay;
        EXPECT_EQ(onBox, c.expected.has_value()) << c.click.x();
        QWidget* target = onBox ? static_cast<QWidget*>(f.overlay) : &f.parent;
        QTest::mouseClick(target, Qt::LeftButton, {}, c.click);
        if (c.expected) {
            EXPECT_EQ(f.toggled, std::vector<QUuid>{*c.expected}) << c.click.x();
            EXPECT_TRUE(f.parent.presses.empty());
        } else {
            EXPECT_TRUE(f.toggled.empty());
            EXPECT_EQ(f.parent.presses.size(), 1u);
        }
    }
    // Pressed on one box and released on another: nothing.
    f.toggled.clear();
    QTest::mousePress(f.overlay, Qt::LeftButton, {}, QPoint(100, 120));
    QTest::mouseRelease(f.overlay, Qt::LeftButton, {}, QPoint(450, 250));
    EXPECT_TRUE(f.toggled.empty());
}

TEST(FaceFrameOverlay, LinesKeepTheirWidthOnScreenAndShowTheFaceState) {
    FaceFixture f;
    const struct {
        double scale, width;
    } cases[] = {{1, 3}, {2, 1.5}, {0.01, 60}};
    for (const auto& c : cases) {
        f.overlay->setContentScale(c.scale);
        EXPECT_DOUBLE_EQ(f.overlay->strokeWidth(), c.width) << c.scale;
    }
    f.overlay->setContentScale(1);
    f.overlay->setAttribute(Qt::WA_TranslucentBackground);
    const QImage image = f.overlay->grab().toImage();
    EXPECT_EQ(image.pixelColor(41, 100).rgb(), FaceFrameOverlay::defaultActiveColor().rgb());   // inside A's edge
    EXPECT_EQ(image.pixelColor(401, 250).rgb(), FaceFrameOverlay::defaultInactiveColor().rgb());  // B is off
    EXPECT_EQ(image.pixelColor(44, 100).alpha(), 0);  // 3 pt line: clear from the fourth pixel in
    EXPECT_EQ(image.pixelColor(100, 120).alpha(), 0);

    f.overlay->setFaces({});
    EXPECT_TRUE(f.overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
}
