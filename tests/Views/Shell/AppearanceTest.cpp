/*
 * Checks how a stored string becomes an appearance preference, what colours and fonts the theme
 * gives for its two variants, and how a preference reaches a widget tree. The application palette
 * plays the desktop theme: PlatformPalette swaps it for the length of a scope, and the tests then
 * compare a root's palette, and the one its child inherits, with the theme's colours. One test
 * goes through the stored setting instead of applying a preference directly, to show that
 * registered roots follow it.
 */
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/AppearancePreference.h"

#include "Platform/UserDefaults.h"
#include "Support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

using namespace quill;

namespace {

// The tolerance absorbs the rounding of QColor's integer channels, yet is finer than one 8-bit
// step (1/255, about 0.004), so neighbouring 8-bit shades are told apart. `what` names the colour
// when a check fails.
void expectRgba(const QColor& c, double r, double g, double b, double a, const char* what) {
    EXPECT_NEAR(c.redF(), r, 1e-3) << what;
    EXPECT_NEAR(c.greenF(), g, 1e-3) << what;
    EXPECT_NEAR(c.blueF(), b, 1e-3) << what;
    EXPECT_NEAR(c.alphaF(), a, 1e-3) << what;
}

// A platform palette of the given lightness, as a desktop theme would set it.
struct PlatformPalette {
    // Starts from the current palette and changes two roles, so the others keep the application's
    // colours. setColor without a group sets the active, inactive and disabled groups alike.
    explicit PlatformPalette(bool dark) : saved(QApplication::palette()) {
        QPalette p = saved;
        p.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(240, 240, 240));
        p.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(Qt::black));
        QApplication::setPalette(p);
    }
    // The palette is application-wide: without this a dark desktop would carry over into later
    // tests. The tests declare this object before their widgets, so the widgets are gone when the
    // palette changes back.
    ~PlatformPalette() { QApplication::setPalette(saved); }
    QPalette saved;
};

}  // namespace

// Matching is case-sensitive and does not trim: "Dark" and " dark" fall back to System just like
// an unknown word.
TEST(AppearancePreference, OnlyExactRawValuesSelectACase) {
    const std::pair<const char*, AppearancePreference> cases[] = {
        {"dark", AppearancePreference::Dark},     {"light", AppearancePreference::Light},
        {"system", AppearancePreference::System}, {"Dark", AppearancePreference::System},
        {"", AppearancePreference::System},       {"sepia", AppearancePreference::System},
        {" dark", AppearancePreference::System},
    };
    for (const auto& [raw, expected] : cases) EXPECT_EQ(appearanceFromRaw(QString::fromUtf8(raw)), expected) << raw;
    // Round trip: what rawValue writes must be what appearanceFromRaw reads, for each listed
    // preference.
    for (AppearancePreference p : kAllAppearancePreferences) EXPECT_EQ(appearanceFromRaw(rawValue(p)), p);
    EXPECT_EQ(colorScheme(AppearancePreference::System), std::nullopt);
    EXPECT_EQ(colorScheme(AppearancePreference::Dark), ColorScheme::Dark);
    EXPECT_EQ(title(AppearancePreference::Light), QStringLiteral("Light"));
}

TEST(AppTheme, ColoursOfBothVariants) {
    using AppTheme::cardFill, AppTheme::hairline;
    expectRgba(AppTheme::windowBackground().dark, 0.173, 0.173, 0.18, 1, "windowBackground");
    expectRgba(AppTheme::surface().light, 0.93, 0.91, 0.87, 1, "surface");
    expectRgba(AppTheme::surfaceDeep().dark, 0, 0, 0, 1, "surfaceDeep");
    expectRgba(AppTheme::textSecondary().light, 0.35, 0.36, 0.34, 1, "textSecondary");
    expectRgba(AppTheme::accent().dark, 0.30, 0.58, 0.42, 1, "accent");
    // The card fill is white in both variants and differs only in opacity, so a check of the
    // colour channels alone would not tell them apart.
    expectRgba(cardFill().dark, 1, 1, 1, 0.08, "cardFill dark");
    expectRgba(cardFill().light, 1, 1, 1, 0.55, "cardFill light");
    expectRgba(hairline().dark, 1, 1, 1, 0.10, "hairline dark");
    expectRgba(hairline().light, 0, 0, 0, 0.08, "hairline light");
    EXPECT_EQ(AppTheme::highlight().dark, AppTheme::highlight().light);
    EXPECT_EQ(AppTheme::flashAmber().dark, AppTheme::highlight().dark);
    EXPECT_EQ(AppTheme::inkMuted().light, AppTheme::textSecondary().light);

    // A high-contrast dark theme (black window) gets the dark variants.
    QPalette highContrast;
    highContrast.setColor(QPalette::Window, Qt::black);
    EXPECT_TRUE(AppTheme::isDark(highContrast));
    EXPECT_FALSE(AppTheme::isDark(AppTheme::palette(false)));
    EXPECT_TRUE(AppTheme::isDark(AppTheme::palette(true)));

    // Sizes are compared with the application font because their absolute values depend on the
    // platform. That font must be sized in points: pointSizeF gives -1 for one sized in pixels.
    const QFont base = QApplication::font();
    EXPECT_GT(AppTheme::largeTitleFont().pointSizeF(), AppTheme::titleFont().pointSizeF());
    EXPECT_GT(AppTheme::titleFont().pointSizeF(), base.pointSizeF());
    EXPECT_LT(AppTheme::captionFont().pointSizeF(), base.pointSizeF());
    EXPECT_EQ(AppTheme::largeTitleFont().styleHint(), QFont::Serif);
}

// Each case forces the variant opposite to the platform's, so a preference that was ignored would
// show up as the wrong colour.
TEST(ApplyAppearance, ForcedVariantOverridesThePlatformAndSystemRestoresIt) {
    struct Case {
        bool platformDark;
        AppearancePreference preference;
        double r, g, b;
    };
    const Case cases[] = {
        {false, AppearancePreference::Dark, 0.96, 0.96, 0.97},
        {true, AppearancePreference::Light, 0.14, 0.15, 0.14},
    };
    for (const Case& c : cases) {
        PlatformPalette platform(c.platformDark);
        QWidget root;
        // The child is never passed to applyAppearance; its colours show that the root's palette
        // is inherited.
        auto* child = new QLabel(&root);
        applyAppearance(&root, c.preference);
        expectRgba(AppTheme::textPrimary().resolve(root.palette()), c.r, c.g, c.b, 1, "textPrimary");
        expectRgba(child->palette().color(QPalette::WindowText), c.r, c.g, c.b, 1, "child text");
        // Since the cases force the opposite variant, !platformDark is the forced one.
        EXPECT_EQ(root.palette().color(QPalette::Highlight), AppTheme::accent().resolve(!c.platformDark));
        EXPECT_EQ(root.palette().color(QPalette::Disabled, QPalette::Text),
                  AppTheme::textSecondary().resolve(!c.platformDark));

        // Applied to the same root, System has to remove the forced colours again, not merely
        // leave them as they are.
        applyAppearance(&root, AppearancePreference::System);
        EXPECT_EQ(root.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        EXPECT_EQ(AppTheme::isDark(root.palette()), c.platformDark);
    }
}

TEST(ApplyAppearance, RegisteredRootsFollowTheSetting) {
    test::IsolatedEnvironment env;
    PlatformPalette platform(false);
    QWidget root;
    registerAppearanceRoot(&root);
    EXPECT_FALSE(AppTheme::isDark(root.palette()));
    // The root is checked straight after the write, with no event loop in between: the change has
    // to arrive synchronously.
    ASSERT_TRUE(env.defaults().set(QString::fromLatin1(kAppearanceKey), QStringLiteral("dark")));
    EXPECT_TRUE(AppTheme::isDark(root.palette()));
    // "Dark" is no exact raw value, so it reads as System and the root returns to the light
    // platform.
    ASSERT_TRUE(env.defaults().set(QString::fromLatin1(kAppearanceKey), QStringLiteral("Dark")));
    EXPECT_FALSE(AppTheme::isDark(root.palette()));
}

// The system appearance keeps the platform's colours but selects in the accent
// of the platform's variant.
TEST(ApplyAppearance, SystemSelectsInTheAccent) {
    for (const bool dark : {false, true}) {
        PlatformPalette platform(dark);
        QWidget root;
        auto* child = new QLabel(&root);
        applyAppearance(&root, AppearancePreference::System);
        EXPECT_EQ(root.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        EXPECT_EQ(child->palette().color(QPalette::Highlight), AppTheme::accent().resolve(dark));
        // QPalette keeps separate colours for windows without the focus, so the accent has to be
        // set in that group too.
        EXPECT_EQ(child->palette().color(QPalette::Inactive, QPalette::Highlight), AppTheme::accent().resolve(dark));
    }
}
