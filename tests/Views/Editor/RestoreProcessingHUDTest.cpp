#include "Views/Editor/RestoreProcessingHUD.h"

#include "Platform/L10n.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <limits>

using namespace quill;

TEST(RestoreProcessingHUD, PercentAndRingForEveryProgressValue) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double progress;
        const char* text;
        double ring;
    } cases[] = {{0, "0%", 0},        {-1, "0%", 0},     {0.126, "13%", 0.126}, {0.5, "50%", 0.5},
                 {1.7, "100%", 1},    {nan, "0%", 0},    {inf, "100%", 1},      {-inf, "0%", 0},
                 {0.005, "1%", 0.005}, {0.0049, "0%", 0.0049}};
    RestoreProcessingHUD hud(0, {});
    for (const auto& c : cases) {
        EXPECT_EQ(RestoreProcessingHUD::percentText(c.progress), c.text) << c.progress;
        hud.setProgress(c.progress);
        EXPECT_EQ(hud.percentLabel()->text(), c.text);
        EXPECT_DOUBLE_EQ(hud.ringFraction(), c.ring) << c.progress;
    }
}

TEST(RestoreProcessingHUD, EscapeInThePreviewColumnCancelsOnceAndGoesWithThePanel) {
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    auto* focus = new QLineEdit(&column);
    layout->addWidget(focus);
    int cancels = 0;
    auto* hud = new RestoreProcessingHUD(0.42, [&] { ++cancels; }, &column);
    layout->addWidget(hud);
    column.show();
    QApplication::setActiveWindow(&column);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&column));
    focus->setFocus();

    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    QTest::mouseClick(hud->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(hud->isVisible());  // cancelling does not hide the panel

    delete hud;
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_EQ(cancels, 2);
    new RestoreProcessingHUD(0.5, [&] { ++cancels; }, &column);  // goes with the column, shortcut and all
}

TEST(RestoreProcessingHUD, AtLeast160WideWithAShortCancelTitle) {
    RestoreProcessingHUD hud(0.5, {});
    hud.cancelButton()->setText(QStringLiteral("X"));
    hud.adjustSize();
    EXPECT_GE(hud.width(), 160);
    EXPECT_GE(hud.sizeHint().width(), 160);
}
