/*
 * Checks how window frames are saved, read back and fitted onto screens. Saving and reading apply
 * different size limits, so a stored frame may still read as none, and unusable data reads as none
 * too. Position is dealt with separately, by clamping against a ScreenLayout; the tests pass the
 * screens in as plain rectangles, so the results do not depend on the machine.
 */
#include "Views/Shell/WindowFrames.h"

#include "Platform/UserDefaults.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quill;

namespace {

// The second member is the index of the primary screen; it is -1 where the list is empty.
const ScreenLayout kLaptop{{QRectF(0, 0, 1440, 875)}, 0};

// The values are raw JSON text rather than numbers, so a case can pass a quoted string, null or
// 1e999.
QByteArray frameJson(const char* x, const char* y, const char* w, const char* h) {
    return QStringLiteral(R"({"x":%1,"y":%2,"w":%3,"h":%4})")
        .arg(QLatin1String(x), QLatin1String(y), QLatin1String(w), QLatin1String(h))
        .toUtf8();
}

}  // namespace

TEST(WindowFrames, SavesFromTheWritingThresholdAndReadsFromTheMinimum) {
    test::IsolatedEnvironment env;
    const QString key = QString::fromLatin1(kMainWindowFrameKey);
    // 300 is too narrow to be written although the height is ample; 320 × 240 is written.
    saveMainWindowFrame(QRectF(10, 20, 300, 600));
    EXPECT_FALSE(env.defaults().contains(key));
    saveMainWindowFrame(QRectF(10, 20, 320, 240));
    EXPECT_TRUE(env.defaults().contains(key));
    EXPECT_EQ(savedMainWindowFrame(), std::nullopt);  // stored, below the size it is restored with
    // Fractions and a negative y survive the round trip: reading does not judge the position,
    // which is left to clamping.
    saveMainWindowFrame(QRectF(10.5, -20, 800, 600));
    EXPECT_EQ(savedMainWindowFrame(), QRectF(10.5, -20, 800, 600));

    saveToolWindowFrame(QRectF(0, 0, 600, 400));
    EXPECT_EQ(savedToolWindowFrame(), std::nullopt);
    saveToolWindowFrame(QRectF(0, 0, 760, 520));
    EXPECT_EQ(savedToolWindowFrame(), QRectF(0, 0, 760, 520));
}

TEST(WindowFrames, MalformedStoredFramesReadAsNone) {
    test::IsolatedEnvironment env;
    const QString key = QString::fromLatin1(kMainWindowFrameKey);
    const QByteArray cases[] = {
        frameJson("0", "0", "\"800\"", "600"),  // w as a string
        frameJson("0", "0", "800", "null"),
        frameJson("1e999", "0", "800", "600"),  // x infinite
        frameJson("0", "-1e999", "800", "600"),  // y infinite
        QByteArray(R"({"x":0,"y":0,"w":800})"),
        QByteArray("[0,0,800,600]"),
        QByteArray("not json"),
    };
    for (const QByteArray& stored : cases) {
        // The write itself must succeed, or the missing frame would prove nothing about how the
        // data is read.
        ASSERT_TRUE(env.defaults().set(key, stored));
        EXPECT_EQ(savedMainWindowFrame(), std::nullopt) << stored.constData();
    }
    // Stored as a string, not as a byte array like the cases above.
    ASSERT_TRUE(env.defaults().set(key, QStringLiteral("0,0,800,600")));  // not data at all
    EXPECT_EQ(savedMainWindowFrame(), std::nullopt);
    // A NaN never reaches the store: saving it is skipped rather than writing a broken frame.
    saveMainWindowFrame(QRectF(std::numeric_limits<double>::quiet_NaN(), 0, 800, 600));
    EXPECT_EQ(savedMainWindowFrame(), std::nullopt);
}

TEST(WindowFrames, ClampsOntoAttachedScreens) {
    const QSizeF minimum = kMainWindowMinimumSize;
    const ScreenLayout twoScreens{{QRectF(0, 0, 1440, 875), QRectF(1440, 0, 1920, 1050)}, 0};
    struct Case {
        QRectF frame;
        ScreenLayout screens;
        QRectF expected;
    };
    // A frame that sticks out is moved until its right and bottom edges meet the screen's. On the
    // laptop 1440 - 1200 = 240 and 875 - 800 = 75; on the second screen 1440 + 1920 - 1200 = 2160,
    // while y stays 100 because 900 is within 1050. A frame kept larger than its screen gets a
    // negative origin: 600 - 640 = -40 and 400 - 480 = -80.
    const Case cases[] = {
        {{3000, 100, 1200, 800}, kLaptop, {240, 75, 1200, 800}},          // detached screen: onto the primary
        {{-50, -50, 3000, 2000}, kLaptop, {0, 0, 1440, 875}},             // larger than the screen: shrunk
        {{100, 100, 640, 480}, {{QRectF(0, 0, 600, 400)}, 0}, {-40, -80, 640, 480}},  // never below the minimum
        {{3000, 100, 1200, 800}, twoScreens, {2160, 100, 1200, 800}},     // on the second screen: pulled inside it
        {{100, 100, 800, 600}, {{}, -1}, {100, 100, 800, 600}},           // no screens: as is
    };
    for (const Case& c : cases)
        EXPECT_EQ(clampFrameToVisibleScreens(c.frame, minimum, c.screens), c.expected) << c.frame.x();
}

TEST(WindowFrames, ToolWindowDefaultFrame) {
    const QRectF screen(0, 0, 1920, 1050);
    const ScreenLayout large{{screen}, 0};
    const QRectF parent(100, 20, 1600, 1000);
    // The parent's centre is (900, 520), so the 800 × 520 window spans 500 to 1300 and 260 to 780.
    // That lies inside the screen, so no clamping shifts it off the centre.
    const QRectF withParent = defaultToolWindowFrame(parent, screen, large);
    EXPECT_EQ(withParent.size(), QSizeF(800, 520));
    EXPECT_EQ(withParent.center(), parent.center());

    // With neither a parent nor a screen given, the layout alone decides the place, and the whole
    // window must fit on it.
    const QRectF alone = defaultToolWindowFrame(std::nullopt, std::nullopt, kLaptop);
    EXPECT_EQ(alone.size(), QSizeF(760, 520));
    EXPECT_TRUE(QRectF(0, 0, 1440, 875).contains(alone));
}
