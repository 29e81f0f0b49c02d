/*
 * Checks the strip of profile chips against a real store. Control runs one way: a click makes the
 * bar emit the chosen id, or an empty optional for the none chip, and the bar changes neither the
 * store nor its marks. The chips' names, order, colours and active mark follow from changes in the
 * store, without the test asking for a refresh. The later tests cover layout, scrolling and
 * painting, and need the bar shown.
 */
#include "Views/Profiles/ProfileChipBar.h"

#include "Model/ProfileColorLabel.h"
#include "Model/ProfileStore.h"
#include "Platform/L10n.h"
#include "Support/TestSupport.h"
#include "Views/Profiles/ProfileChip.h"
#include "Views/Shell/AppTheme.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace quill;

namespace {

// Every call makes a new id, so two profiles with the same name remain distinct to the store.
EditProfile makeProfile(const char* name, qint64 sortOrder, ProfileColorLabel color = ProfileColorLabel::teal) {
    EditProfile p;
    p.id = QUuid::createUuid();
    p.name = QString::fromUtf8(name);
    p.sortOrder = sortOrder;
    p.color = color;
    return p;
}

// Goes through the same label colour table as the application, so a changed shade does not break
// the tests.
QColor labelColor(ProfileColorLabel label) {
    const ProfileLabelColor c = color(label);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
}

// The bar refers to the store and the store to the environment's defaults, so these members must
// keep their declaration order.
class ProfileChipBarTest : public ::testing::Test {
protected:
    // Runs after all members are built, so the bar already exists and has to follow the list being
    // emptied. Each choice is logged in the order it is made.
    ProfileChipBarTest() {
        store.setProfiles({});
        store.save();  // no built-in profile in the stored list either
        store.setActiveProfileID(std::nullopt);
        QObject::connect(&bar, &ProfileChipBar::selected, [this](std::optional<QUuid> id) { choices.push_back(id); });
    }

    // Replaces the store's list and lets the bar follow it.
    void setProfiles(std::vector<EditProfile> profiles) { store.setProfiles(std::move(profiles)); }

    std::vector<QString> shownNames() const {
        std::vector<QString> names;
        for (const ProfileChip* chip : bar.chips()) names.push_back(chip->text());
        return names;
    }

    test::IsolatedEnvironment env;
    ProfileStore store{env.defaults()};
    ProfileChipBar bar{store};
    std::vector<std::optional<QUuid>> choices;
};

}  // namespace

TEST_F(ProfileChipBarTest, WithoutProfilesOnlyTheActiveNoneChipAndTheManageButton) {
    EXPECT_TRUE(bar.chips().empty());
    EXPECT_TRUE(bar.noneChip()->isActive());
    EXPECT_TRUE(bar.noneChip()->isChecked());
    EXPECT_EQ(bar.noneChip()->text(), L10n::text("profile.none"));
    EXPECT_EQ(bar.noneChip()->toolTip(), L10n::text("profile.noneHelp"));
    EXPECT_EQ(bar.manageButton()->size(), QSize(28, 28));
    EXPECT_EQ(bar.manageButton()->toolTip(), L10n::text("profile.manage"));
    EXPECT_EQ(bar.manageButton()->accessibleName(), L10n::text("profile.manage"));
    const QColor ink = AppTheme::ink().resolve(bar.palette());
    EXPECT_EQ(bar.noneChip()->fillColor().rgb(), ink.rgb());
    // The fill has the ink's colour at 12 percent of the ink's own alpha; a fully opaque ink gives
    // 0.12. Alpha is compared with a tolerance, as colours store it in whole steps.
    EXPECT_NEAR(bar.noneChip()->fillColor().alphaF(), ink.alphaF() * 0.12, 0.01);
    EXPECT_NEAR(bar.noneChip()->outlineColor().alphaF(), ink.alphaF() * 0.45, 0.01);
    EXPECT_EQ(bar.noneChip()->outlineWidth(), 1.5);
}

TEST_F(ProfileChipBarTest, EveryClickReportsItsChoiceAndNeverChangesTheStoreOrTheMarks) {
    const EditProfile a = makeProfile("Scans", 0), b = makeProfile("Prints", 1);
    setProfiles({a, b});
    store.setActiveProfileID(a.id);
    ASSERT_EQ(bar.chips().size(), 2u);
    QTest::mouseClick(bar.chips()[0], Qt::LeftButton);
    // A second click on the active chip must report the same id again and not act as a toggle that
    // clears the choice.
    QTest::mouseClick(bar.chips()[0], Qt::LeftButton);
    QTest::mouseClick(bar.chips()[1], Qt::LeftButton);
    QTest::mouseClick(bar.noneChip(), Qt::LeftButton);
    QTest::mouseClick(bar.noneChip(), Qt::LeftButton);
    const std::vector<std::optional<QUuid>> expected{a.id, a.id, b.id, std::nullopt, std::nullopt};
    EXPECT_EQ(choices, expected);
    // The bar reports; only the store moves the marks.
    EXPECT_EQ(store.activeProfileID(), a.id);
    // A checkable button would flip its own state when clicked. These checks hold the chips to the
    // store's active id, which is still the first profile.
    EXPECT_TRUE(bar.chips()[0]->isChecked());
    EXPECT_FALSE(bar.chips()[1]->isChecked());
    EXPECT_FALSE(bar.noneChip()->isChecked());

    int manage = 0;
    QObject::connect(&bar, &ProfileChipBar::manageRequested, [&] { ++manage; });
    QTest::mouseClick(bar.manageButton(), Qt::LeftButton);
    EXPECT_EQ(manage, 1);
}

TEST_F(ProfileChipBarTest, ActiveMarksFollowTheStoreAndAnUnknownIDMarksNoChip) {
    const EditProfile a = makeProfile("Scans", 0), b = makeProfile("Prints", 1);
    setProfiles({a, b});
    store.setActiveProfileID(b.id);
    EXPECT_FALSE(bar.noneChip()->isActive());
    EXPECT_FALSE(bar.chips()[0]->isActive());
    EXPECT_TRUE(bar.chips()[1]->isActive());

    // An id that matches no profile differs from having no active profile: the none chip is marked
    // only for the latter, so here nothing is marked.
    store.setActiveProfileID(QUuid::createUuid());
    EXPECT_FALSE(bar.noneChip()->isActive());
    for (const ProfileChip* chip : bar.chips()) EXPECT_FALSE(chip->isActive());

    // The active profile deleted from the store: the none chip is active.
    store.upsert(a);
    store.upsert(b);
    store.setActiveProfileID(b.id);
    // Deleting the active profile also clears the store's active id, which is why the none chip
    // lights up instead of the bar showing no mark.
    store.deleteProfile(b.id);
    EXPECT_TRUE(bar.noneChip()->isActive());
    ASSERT_EQ(shownNames(), std::vector<QString>{"Scans"});
    EXPECT_FALSE(bar.chips()[0]->isActive());
}

TEST_F(ProfileChipBarTest, ChipsFollowTheStoreOrderAndARestyleKeepsTheWidget) {
    EditProfile a = makeProfile("Scans", 0, ProfileColorLabel::teal), b = makeProfile("Prints", 1);
    store.upsert(a);
    store.upsert(b);
    store.setActiveProfileID(a.id);
    ASSERT_EQ(shownNames(), (std::vector<QString>{"Scans", "Prints"}));
    // Kept to compare identity later: a rename or a new colour must update this widget in place.
    ProfileChip* const chipA = bar.chips()[0];
    EXPECT_EQ(chipA->accessibleName(), "Scans");

    a.color = ProfileColorLabel::rose;
    a.name = QStringLiteral("Old scans");
    store.upsert(a);
    // An assertion, because the pointer could be left dangling if the bar had replaced the chip,
    // and the lines below read through it.
    ASSERT_EQ(bar.chips()[0], chipA);
    EXPECT_EQ(chipA->text(), "Old scans");
    EXPECT_EQ(chipA->accessibleName(), "Old scans");
    const QColor rose = labelColor(ProfileColorLabel::rose);
    EXPECT_EQ(chipA->labelColor(), rose);
    EXPECT_EQ(chipA->fillColor().rgb(), rose.rgb());
    // The active chip is filled with its label colour at 22 percent alpha and outlined in the full
    // colour. The inactive chip further down uses the theme's neutral colours and a thinner
    // outline.
    EXPECT_NEAR(chipA->fillColor().alphaF(), 0.22, 0.01);
    EXPECT_EQ(chipA->outlineColor(), rose);
    EXPECT_EQ(chipA->outlineWidth(), 1.5);
    EXPECT_EQ(bar.chips()[1]->fillColor(), AppTheme::raised().resolve(bar.palette()));
    EXPECT_EQ(bar.chips()[1]->outlineColor(), AppTheme::hairline().resolve(bar.palette()));
    EXPECT_EQ(bar.chips()[1]->outlineWidth(), 1.0);

    // Reordered by sortOrder: the chips follow the store.
    a.sortOrder = 5;
    // The first profile's sort order goes from 0 to 5 while the other's stays 1, so the two swap
    // places and the active mark moves along with its profile.
    store.upsert(a);
    EXPECT_EQ(shownNames(), (std::vector<QString>{"Prints", "Old scans"}));
    EXPECT_TRUE(bar.chips()[1]->isActive());
}

TEST_F(ProfileChipBarTest, AChoiceThatChangesTheStoreFromTheClickIsSafe) {
    const EditProfile a = makeProfile("Scans", 0);
    setProfiles({a});
    // A receiver that deletes the clicked profile while the click is delivered.
    QObject::connect(&bar, &ProfileChipBar::selected, [this](std::optional<QUuid> id) {
        // The fixture connected its own handler first, and direct connections run in that order,
        // so the choice is logged before the profile goes. The deletion then removes the chip from
        // the bar while its click is still on the stack.
        if (id) store.deleteProfile(*id);
    });
    QTest::mouseClick(bar.chips()[0], Qt::LeftButton);
    // Lets work queued during the click run before the bar is examined.
    test::processEvents();
    EXPECT_TRUE(bar.chips().empty());
    EXPECT_EQ(choices.size(), 1u);
}

TEST_F(ProfileChipBarTest, ALongNameMakesAWideChipTheStripScrollsAndManageStaysVisible) {
    const QString longName = QStringLiteral("A very long profile name for scanned family albums of 1962 to 1978");
    EditProfile p = makeProfile("x", 0);
    p.name = longName;
    // Both profiles have sort order 0, so the long name is at index 1 only because equal orders
    // keep the order of the list.
    setProfiles({makeProfile("Scans", 0), p});
    bar.resize(320, 40);
    bar.show();
    // Sizes are read below, and the layout is settled only once the window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    ProfileChip* chip = bar.chips()[1];
    const int textWidth = QFontMetrics(chip->font()).horizontalAdvance(longName);
    // The chip must be at least 38 pixels wider than the text, so the full name fits without being
    // shortened.
    EXPECT_GE(chip->width(), textWidth + 12 + 8 + 6 + 12);
    // The right edge of a rectangle is its last pixel, so in a bar 320 wide the button may reach
    // 319 at most.
    EXPECT_LE(bar.manageButton()->geometry().right(), bar.width() - 1);
    EXPECT_TRUE(bar.manageButton()->isVisible());
    // The content must be wider than the strip, or there would be nothing to scroll below.
    EXPECT_LT(bar.strip()->width(), bar.strip()->widget()->width());

    // The wheel scrolls the strip sideways.
    QScrollBar* scroll = bar.strip()->horizontalScrollBar();
    EXPECT_EQ(scroll->value(), 0);
    const QPointF at(10, 10);
    // The event carries one notch of vertical movement and none sideways, so the bar itself has to
    // turn it into horizontal scrolling.
    QWheelEvent wheel(at, bar.strip()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to the viewport, where the wheel events of a scroll area arrive.
    QApplication::sendEvent(bar.strip()->viewport(), &wheel);
    EXPECT_GT(scroll->value(), 0);
}

// The strip paints nothing of its own: past the last chip the backdrop behind the
// bar shows through.
TEST_F(ProfileChipBarTest, TheStripLetsTheBackdropThrough) {
    // Painted, as the main window's gradient is, not the palette's window colour
    // that a filled strip would copy.
    struct Backdrop final : QWidget {
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(200, 30, 160)); }
    } backdrop;
    bar.setParent(&backdrop);
    bar.setGeometry(0, 0, 400, 40);
    backdrop.resize(400, 40);
    backdrop.show();
    // Not an assertion: returning early would skip the detaching at the end of this test.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    EXPECT_FALSE(bar.strip()->widget()->autoFillBackground());
    const QImage shot = backdrop.grab().toImage();
    // A point four pixels from the strip's right edge at half its height. With no profiles only
    // the none chip is there, far to the left.
    const QPoint past = bar.strip()->mapTo(&backdrop, QPoint(bar.strip()->width() - 4, bar.strip()->height() / 2));
    // The image is in device pixels, so the point is scaled first: at a ratio of 2, the point
    // 100,20 is read at 200,40.
    EXPECT_EQ(shot.pixelColor(past * shot.devicePixelRatio()).rgb(), QColor(200, 30, 160).rgb());
    // The backdrop is destroyed at the end of the test and would delete its children. The bar is a
    // member of the fixture, not a heap object, so it has to be detached first.
    bar.setParent(nullptr);
}
