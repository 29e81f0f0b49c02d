/*
 * Builds the photo info view from a property map and file facts, then reads the result back
 * through child widgets found by object name. The fixture makes texts appear as their keys and
 * fixes the locale, so expected strings do not depend on translation or machine settings. Map
 * tests replace the scheme check and the opener with callbacks, so a click is recorded and no
 * application starts. The last two tests leave the view out and call the functions that build the
 * geo and web map addresses.
 */
#include "Views/PhotoInfo/PhotoInfoDetailView.h"

#include "PhotoInfo/PhotoLocationLink.h"
#include "Platform/L10n.h"
#include "Platform/UserDefaults.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace quill;

namespace {

// Both settings changed here are global to the process, so TearDown must put them back or later
// tests would see keys in place of texts.
class PhotoInfoDetailViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        L10n::setKeysAsTextsForTesting(true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        L10n::resetForTesting();
        QLocale::setDefault(previous_);
    }

private:
    // A default-constructed QLocale takes the default locale of that moment. The fixture is
    // constructed before SetUp runs, so this holds the locale from before the change.
    QLocale previous_;
};

// Values chosen to show formatting: 0.004 seconds reads as "1/250", and the seven decimals of
// 48.8583701 and 2.2944813 are cut to six, "48.858370" and "2.294481". There is no TIFF
// dictionary, so no such section may appear.
QVariantMap paris() {
    return {{"PixelWidth", 4032},
            {"{Exif}", QVariantMap{{"FNumber", 2.8}, {"ExposureTime", 0.004}, {"ISOSpeedRatings", QVariantList{200}}}},
            {"{GPS}", QVariantMap{{"Latitude", 48.8583701}, {"LatitudeRef", QStringLiteral("N")},
                                  {"Longitude", 2.2944813}, {"LongitudeRef", QStringLiteral("E")}}}};
}

// The space in the file name is there for the map link, where it has to come out as %20.
PhotoFileInfo fileFacts() {
    PhotoFileInfo info;
    info.fileName = QStringLiteral("Tour Eiffel.jpg");
    info.pixelWidth = 4032;
    info.pixelHeight = 3024;
    info.byteCount = 2'000'000;
    return info;
}

// Returns null when nothing has that name, which the tests use to show that a part is absent.
QWidget* child(QWidget& view, const QString& name) { return view.findChild<QWidget*>(name); }

}  // namespace

TEST_F(PhotoInfoDetailViewTest, NothingKnownShowsTheUnavailableText) {
    PhotoInfoDetailView view(std::nullopt, std::nullopt);
    auto* text = view.findChild<QLabel*>(QStringLiteral("unavailable"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "photoInfo.unavailable");
    EXPECT_FALSE(view.findChild<QToolButton*>());
    EXPECT_EQ(view.coordinateText(), "none");
}

TEST_F(PhotoInfoDetailViewTest, CardsOpenOnlyGeneralAtFirstAndToggleWithoutChangingRows) {
    PhotoInfoDetailView view(paris(), fileFacts());
    view.resize(340, 520);
    view.show();
    // isVisible() is true only when the parents are shown too, so the card checks below need the
    // view on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QStringList order = {"general", "exif", "gps"};
    QWidget* previous = nullptr;
    for (const QString& kind : order) {
        auto* header = view.findChild<QToolButton*>(QStringLiteral("section.") + kind);
        ASSERT_TRUE(header) << kind.toStdString();
        EXPECT_EQ(header->isChecked(), kind == "general");
        EXPECT_EQ(child(view, QStringLiteral("card.") + kind)->isVisible(), kind == "general");
        if (previous) {
            // Compares each header with the one before it, which proves the order on screen and
            // not just that all three exist.
            EXPECT_LT(previous->y(), header->y());
        }
        previous = header;
    }
    EXPECT_FALSE(child(view, QStringLiteral("section.tiff")));
    const auto rowsBefore = view.sections();

    // Two routes are mixed on purpose: a real click closes the general card, a call opens the Exif
    // one. The set must then hold Exif alone, so opening one card leaves the others as they were.
    QTest::mouseClick(view.findChild<QToolButton*>(QStringLiteral("section.general")), Qt::LeftButton);
    view.setExpanded(PhotoMetadataSectionKind::exif, true);
    EXPECT_EQ(view.expanded(), std::set{PhotoMetadataSectionKind::exif});
    EXPECT_FALSE(child(view, QStringLiteral("card.general"))->isVisible());
    EXPECT_TRUE(child(view, QStringLiteral("card.exif"))->isVisible());
    // Closing a card hides widgets only; the rows behind it stay the same.
    EXPECT_EQ(view.sections(), rowsBefore);

    auto* exposure = view.findChild<QLabel*>(QStringLiteral("value.ExposureTime"));
    ASSERT_TRUE(exposure);
    // 1 divided by 0.004 is 250.
    EXPECT_EQ(exposure->text(), "1/250");
    EXPECT_TRUE(exposure->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(exposure->alignment() & Qt::AlignTrailing);
}

TEST_F(PhotoInfoDetailViewTest, EveryRowButTheLastOfItsCardHasADivider) {
    PhotoInfoDetailView view(paris(), fileFacts());
    for (const auto& section : view.sections()) {
        QWidget* card = child(view, QStringLiteral("card.") + section.id());
        ASSERT_TRUE(card);
        const auto dividers = card->findChildren<QWidget*>(QStringLiteral("divider"));
        // The cast comes before the subtraction to keep it signed: a section without rows would
        // give -1, which no count of dividers can equal.
        EXPECT_EQ(dividers.size(), qsizetype(section.rows.size()) - 1) << section.id().toStdString();
    }
}

TEST_F(PhotoInfoDetailViewTest, ShowInMapsHandsTheOpenerAGeoUriOnClickOnly) {
    // The file name becomes the label of the pin. Without file facts the address ends after the
    // zoom, with no q part.
    for (const bool withFacts : {true, false}) {
        PhotoInfoDetailView view(paris(), withFacts ? std::optional(fileFacts()) : std::nullopt);
        QList<QUrl> opened;
        view.setSchemeHandlerCheck([](const QString& scheme) { return scheme == "geo"; });
        // Records the address in place of launching anything; returning true reports that it
        // opened.
        view.setMapsOpener([&](const QUrl& url) {
            opened << url;
            return true;
        });
        EXPECT_EQ(view.coordinateText(), "48.858370,2.294481");
        auto* button = view.findChild<QPushButton*>(QStringLiteral("showInMaps"));
        ASSERT_TRUE(button);
        EXPECT_TRUE(child(view, QStringLiteral("card.gps"))->isAncestorOf(button));
        EXPECT_TRUE(opened.isEmpty());
        // click() works on a hidden button, so neither the view nor the GPS card has to be opened
        // first.
        button->click();
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0].scheme(), "geo");
        const QString expected = withFacts ? "geo:48.858370,2.294481?z=15&q=48.858370,2.294481(Tour%20Eiffel.jpg)"
                                           : "geo:48.858370,2.294481?z=15";
        EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), expected);
        // isHidden() tells whether the label itself was hidden. isVisible() would be false in any
        // case here, as the view is never shown.
        EXPECT_TRUE(child(view, QStringLiteral("openMapFailed"))->isHidden());
    }
}

// Without a maps application for geo: links (or when it fails to open) the web map
// opens in the browser; when nothing opens, the panel says so under the button.
TEST_F(PhotoInfoDetailViewTest, ShowInMapsFallsBackToTheWebMapAndReportsAFailureToOpen) {
    const QString web = "https://www.openstreetmap.org/?mlat=48.858370&mlon=2.294481#map=15/48.858370/2.294481";
    struct Case {
        const char* name;
        bool geoHandler;
        bool geoOpens;
        bool webOpens;
        QStringList tried;
        bool failureShown;
    };
    // In the first row geoOpens is true but never consulted: without a handler the geo address is
    // not tried at all. In the second it is tried, fails, and the web map follows.
    const Case cases[] = {
        {"no geo handler", false, true, true, {web}, false},
        {"geo fails to open", true, false, true, {"geo", web}, false},
        {"nothing opens", false, false, false, {web}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhotoInfoDetailView view(paris(), fileFacts());
        QStringList tried;
        view.setSchemeHandlerCheck([&](const QString&) { return c.geoHandler; });
        view.setMapsOpener([&](const QUrl& url) {
            const bool geo = url.scheme() == "geo";
            // A geo address is shortened to its scheme because the test before this one checks its
            // full form; the web address is kept whole.
            tried << (geo ? QStringLiteral("geo") : url.toString(QUrl::FullyEncoded));
            return geo ? c.geoOpens : c.webOpens;
        });
        view.findChild<QPushButton*>(QStringLiteral("showInMaps"))->click();
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(!child(view, QStringLiteral("openMapFailed"))->isHidden(), c.failureShown);
    }
}

// No tile server: the map area says plainly that no map is shown, with the position.
TEST_F(PhotoInfoDetailViewTest, TheMapAreaSaysMapNotShown) {
    PhotoInfoDetailView view(paris(), fileFacts());
    QWidget* position = child(view, QStringLiteral("position"));
    ASSERT_TRUE(position);
    EXPECT_EQ(position->accessibleName(), "photoInfo.mapNotShown, 48.858370,2.294481");
}

TEST_F(PhotoInfoDetailViewTest, NoMapWithoutAValidPosition) {
    QVariantMap properties = paris();
    // Latitude 95 lies beyond the limit of 90, so there is no position to show. The altitude still
    // gives the section a row, which is why the card stays while the map block and button go.
    properties["{GPS}"] = QVariantMap{{"Latitude", 95.0}, {"Longitude", 2.0}, {"Altitude", 10.0}};
    PhotoInfoDetailView view(properties, fileFacts());
    EXPECT_TRUE(child(view, QStringLiteral("card.gps")));
    EXPECT_FALSE(child(view, QStringLiteral("mapBlock")));
    EXPECT_FALSE(view.findChild<QPushButton*>(QStringLiteral("showInMaps")));
    EXPECT_EQ(view.coordinateText(), "none");
}

TEST(PhotoLocationLinkTest, LabelsAreEncodedAndNumbersKeepThePoint) {
    const QLocale previous;
    // German writes decimals with a comma, which would split a coordinate in two, as the comma
    // also separates latitude from longitude.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Parentheses enclose the label and "&" separates query parts, so inside the file name they
    // must be encoded as %28, %29 and %26.
    EXPECT_EQ(geoLocationUrl(-33.5, -70.25, QStringLiteral("a(b)&c.jpg")).toString(QUrl::FullyEncoded),
              "geo:-33.500000,-70.250000?z=15&q=-33.500000,-70.250000(a%28b%29%26c.jpg)");
    QLocale::setDefault(previous);
}

TEST(PhotoLocationLinkTest, TheWebMapComesFromTheSettingWhenItIsAnHttpsPattern) {
    quill::test::IsolatedEnvironment environment;
    const QString key = QString::fromLatin1(kWebMapKey);
    // The row without a setting has to come first, because a value stored by one row stays in the
    // shared environment for the next. An http address, or an https one without the placeholders,
    // falls back to the default map.
    const struct {
        const char* setting;
        const char* expected;
    } cases[] = {
        {nullptr, "https://www.openstreetmap.org/?mlat=-33.500000&mlon=2.250000#map=15/-33.500000/2.250000"},
        {"https://maps.example/?q={lat},{lon}", "https://maps.example/?q=-33.500000,2.250000"},
        {"http://maps.example/?q={lat},{lon}",
         "https://www.openstreetmap.org/?mlat=-33.500000&mlon=2.250000#map=15/-33.500000/2.250000"},
        {"https://maps.example/", "https://www.openstreetmap.org/?mlat=-33.500000&mlon=2.250000#map=15/-33.500000/2.250000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "no setting");
        if (c.setting) environment.defaults().set(key, QString::fromLatin1(c.setting));
        EXPECT_EQ(webMapUrl(-33.5, 2.25).toString(), QString::fromLatin1(c.expected));
    }
}
