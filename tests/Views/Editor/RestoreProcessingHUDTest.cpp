/*
 * Checks the progress panel's texts and ring for given values, and that its cancel callback runs
 * on Escape and on the button. The text functions are static, so each case is checked twice: by
 * calling the function, and through the setter and the label of one panel reused for the whole
 * table, which also shows that no value sticks from the case before. Cancelling only reports to
 * the caller; the panel stays until it is deleted.
 */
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
    // Progress is limited to 0 to 1 and NaN counts as 0. The text rounds halves up, so 0.005 is
    // "1%" and 0.0049 is "0%", while the ring keeps the exact fraction.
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

    // The key goes to the line edit, a sibling of the panel, so the cancel must work without the
    // panel having focus.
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

// The time left: none hides the line; under a minute one text; else whole minutes,
// rounded up, in the localised text.
TEST(RestoreProcessingHUD, TimeLeftShowsWholeMinutesOnceTheRunKnowsThem) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const QString under = L10n::text("restore.timeLeftUnderAMinute");
    // Minutes round up: 61 s gives 2, and 26 * 60 - 1 = 1559 s gives 26. NaN is treated like no
    // value.
    const struct {
        std::optional<double> seconds;
        QString text;
    } cases[] = {{std::nullopt, QString()},
                 {nan, QString()},
                 {0, under},
                 {59.9, under},
                 {60, L10n::format("restore.timeLeftMinutes", QStringLiteral("1"))},
                 {61, L10n::format("restore.timeLeftMinutes", QStringLiteral("2"))},
                 {26 * 60 - 1, L10n::format("restore.timeLeftMinutes", QStringLiteral("26"))}};
    RestoreProcessingHUD hud(0.3, {});
    for (const auto& c : cases) {
        EXPECT_EQ(RestoreProcessingHUD::timeLeftText(c.seconds), c.text) << c.seconds.value_or(-1);
        hud.setTimeLeft(c.seconds);
        EXPECT_EQ(hud.timeLeftLabel()->text(), c.text);
        EXPECT_EQ(hud.timeLeftLabel()->isVisibleTo(&hud), !c.text.isEmpty());
    }
    // Guards the table: a format that dropped its number would make 1 and 2 minutes look alike and
    // still pass.
    EXPECT_FALSE(under.isEmpty());
    EXPECT_TRUE(L10n::format("restore.timeLeftMinutes", QStringLiteral("7")).contains(QLatin1Char('7')));
}
