/*
 * Checks how the photo info panel stores its frame, where it is placed and how it lives from one
 * showing to the next. The first two tests call plain functions for the frame text and the
 * placement. The others show a real panel, which PhotoInfoWindow keeps behind static functions, so
 * its state is shared across the process and outlives a single test. Closing writes the frame to
 * the user defaults and the next show reads it back, which is why those tests use an isolated
 * environment.
 */
#include "Views/PhotoInfo/PhotoInfoWindow.h"

#include "Platform/L10n.h"
#include "Platform/UserDefaults.h"
#include "Support/TestSupport.h"
#include "Views/PhotoInfo/PhotoInfoDetailView.h"
#include "Views/Shell/AppTheme.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

using namespace quill;

namespace {

// A fixed screen makes the expected rectangles independent of the display the tests run on.
const ScreenLayout oneScreen{{QRectF(0, 0, 1920, 1080)}, 0};

}  // namespace

TEST(PhotoInfoWindowTest, FrameStringsRoundTripAndMalformedOnesReadAsNone) {
    const QRectF frame(12.5, -34, 340, 520);
    EXPECT_EQ(photoInfoFrameString(frame), "{{12.5, -34}, {340, 520}}");
    EXPECT_EQ(parsePhotoInfoFrameString(photoInfoFrameString(frame)), frame);
    EXPECT_EQ(parsePhotoInfoFrameString(" { {1,2} , {3 ,4} } "), QRectF(1, 2, 3, 4));
    // Covers a missing number, a missing brace, a letter, values that are not finite, trailing
    // text, and 1e999, which is too large for a double.
    for (const char* bad : {"", "{{1, 2}, {3}}", "{{1, 2}, {3, 4}", "{{a, 2}, {3, 4}}", "{{nan, 2}, {3, 4}}",
                            "{{inf, 2}, {3, 4}}", "{{1, 2}, {3, 4}} x", "{{1e999, 2}, {3, 4}}"})
        EXPECT_FALSE(parsePhotoInfoFrameString(QString::fromLatin1(bad))) << bad;
}

TEST(PhotoInfoWindowTest, PlacementUsesAStoredFrameOnScreenElseTheAnchorElseTheScreenCentre) {
    const QSizeF size(340, 520);
    const QRectF anchor(100, 50, 1200, 800);
    struct Case {
        std::optional<QString> stored;
        std::optional<QRectF> anchor;
        QRectF expected;
    };
    // From the anchor, x is 100 + 1200 - 340 - 24 = 936 and y is 50 + 48 = 98. The 200 wide frame
    // fails on its width alone. The lost frame keeps its size and moves to 1920 - 400 = 1520 and
    // 1080 - 600 = 480. The centre is (1920 - 340) / 2 = 790 and (1080 - 520) / 2 = 280.
    const Case cases[] = {
        {QStringLiteral("{{500, 100}, {400, 600}}"), anchor, QRectF(500, 100, 400, 600)},
        {QStringLiteral("{{500, 100}, {200, 500}}"), anchor, QRectF(936, 98, 340, 520)},  // too small: ignored
        {QStringLiteral("garbage"), anchor, QRectF(936, 98, 340, 520)},
        {std::nullopt, anchor, QRectF(936, 98, 340, 520)},
        // Left on a monitor that is gone: pulled onto the screen attached now.
        {QStringLiteral("{{4000, 2000}, {400, 600}}"), anchor, QRectF(1520, 480, 400, 600)},
        {std::nullopt, std::nullopt, QRectF(790, 280, 340, 520)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(photoInfoPanelPlacement(c.stored, c.anchor, size, oneScreen), c.expected)
            << c.stored.value_or("none").toStdString();
}

TEST(PhotoInfoWindowTest, PanelIsCreatedOnceHiddenOnCloseAndReopensWhereItWasLeft) {
    test::IsolatedEnvironment env;
    L10n::setKeysAsTextsForTesting(true);
    // Holds only while no panel exists in this process, so a test that showed one earlier must
    // have reset it.
    EXPECT_FALSE(PhotoInfoWindow::panel());
    PhotoInfoWindow::close();  // nothing before the first show
    EXPECT_FALSE(PhotoInfoWindow::isVisible());

    const QRectF anchor(20, 20, 700, 500);
    PhotoInfoWindow::show(std::nullopt, std::nullopt, anchor);
    QWidget* panel = PhotoInfoWindow::panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(panel->windowTitle(), "editor.imageInfo");
    // No frame is stored yet, so the anchor decides: x is 356 and y is 68.
    EXPECT_EQ(panel->geometry(), QRect(20 + 700 - 340 - 24, 20 + 48, 340, 520));
    EXPECT_EQ(panel->minimumSize(), QSize(300, 360));
    ASSERT_TRUE(panel->findChild<QLabel*>(QStringLiteral("unavailable")));

    panel->setGeometry(60, 70, 360, 400);
    PhotoInfoWindow::close();  // from the menu
    EXPECT_FALSE(PhotoInfoWindow::isVisible());
    EXPECT_EQ(env.defaults().string(kPhotoInfoWindowFrameKey), "{{60, 70}, {360, 400}}");
    // The same anchor is passed again, but the stored frame wins over it. The window is reused and
    // only its content is replaced.
    PhotoInfoWindow::show(QVariantMap{{"PixelWidth", 10}}, std::nullopt, anchor);
    EXPECT_EQ(PhotoInfoWindow::panel(), panel);
    EXPECT_EQ(panel->geometry(), QRect(60, 70, 360, 400));
    EXPECT_FALSE(panel->findChild<QLabel*>(QStringLiteral("unavailable")));  // the new photo's content
    EXPECT_TRUE(panel->findChild<PhotoInfoDetailView*>());

    panel->setGeometry(80, 90, 330, 380);
    // Goes through the widget's own close and not the static function; the frame must be kept on
    // this route too.
    panel->close();  // the panel's own close button
    EXPECT_FALSE(PhotoInfoWindow::isVisible());
    PhotoInfoWindow::show(std::nullopt, std::nullopt, anchor);
    EXPECT_EQ(panel->geometry(), QRect(80, 90, 330, 380));
    PhotoInfoWindow::close();
    L10n::resetForTesting();
}

TEST(PhotoInfoWindowTest, EscapeHidesThePanelAndKeepsItsFrame) {
    test::IsolatedEnvironment env;
    PhotoInfoWindow::show(std::nullopt, std::nullopt, QRectF(20, 20, 700, 500));
    QWidget* panel = PhotoInfoWindow::panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    panel->activateWindow();
    // Shortcuts match only in the active window, so the key press has to wait until the panel is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    panel->setGeometry(60, 70, 360, 400);
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_FALSE(PhotoInfoWindow::isVisible());
    EXPECT_EQ(env.defaults().string(kPhotoInfoWindowFrameKey), "{{60, 70}, {360, 400}}");
}

TEST(PhotoInfoWindowTest, TheStoredAppearanceIsReadWhenTheContentIsBuilt) {
    test::IsolatedEnvironment env;
    env.defaults().set(QStringLiteral("quillmarrow.appearance.v1"), QStringLiteral("dark"));
    // The root view comes back without an owner here, so the test has to delete it.
    std::unique_ptr<QWidget> dark(PhotoInfoWindow::makeRootView(QVariantMap{{"PixelWidth", 10}}, std::nullopt));
    EXPECT_TRUE(AppTheme::isDark(dark->palette()));
    // Texts follow the dark variant, not the palette the view was made with.
    auto* value = dark->findChild<QLabel*>(QStringLiteral("value.PixelWidth"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->palette().color(QPalette::WindowText), AppTheme::textSecondary().dark);
    // Changing the setting affects only what is built afterwards; the dark view stays alive to
    // prove that it does not follow.
    env.defaults().set(QStringLiteral("quillmarrow.appearance.v1"), QStringLiteral("light"));
    std::unique_ptr<QWidget> light(PhotoInfoWindow::makeRootView(std::nullopt, std::nullopt));
    EXPECT_FALSE(AppTheme::isDark(light->palette()));
    EXPECT_TRUE(AppTheme::isDark(dark->palette()));  // built content keeps its look
}
