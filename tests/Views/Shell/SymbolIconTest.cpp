/*
 * Checks symbol drawing by reading back rendered pixels instead of comparing with stored pictures.
 * The tests cover the size and colour of a pixmap, the null results for an unknown name, and how
 * an icon's disabled mode differs from its normal one in colour and opacity.
 */
#include "Views/Shell/SymbolIcon.h"

#include "Views/Shell/AppTheme.h"

#include <QImage>
#include <gtest/gtest.h>

namespace quill {
namespace {

TEST(SymbolIconTest, DrawsTheNamedSymbolInTheColourAsked) {
    ASSERT_TRUE(SymbolIcon::exists("checkmark"));
    // The size is in logical pixels: 24 at a ratio of 2.0 gives a pixmap of 48 × 48.
    const QPixmap pixmap = SymbolIcon::pixmap("checkmark", QColor(200, 10, 20), 24, 2.0);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), QSize(48, 48));
    EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), 2.0);

    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Edge pixels are partly transparent and their colour can be off by rounding, so only
            // fully opaque ones are compared.
            if (c.alpha() == 255) {
                ++inked;
                EXPECT_EQ(c.rgb(), QColor(200, 10, 20).rgb());
            }
        }
    }
    EXPECT_GT(inked, 40);  // a stroke, not an empty square
    EXPECT_LT(inked, 48 * 48 / 2);
}

TEST(SymbolIconTest, AnUnknownNameGivesNothingRatherThanFailing) {
    EXPECT_FALSE(SymbolIcon::exists("no.such.symbol"));
    EXPECT_TRUE(SymbolIcon::pixmap("no.such.symbol", Qt::black, 16).isNull());
    EXPECT_TRUE(SymbolIcon::icon("no.such.symbol", Qt::black).isNull());
}

TEST(SymbolIconTest, TheIconUsesTheDisabledColourWhenDisabled) {
    const QIcon icon = SymbolIcon::icon("minus", Qt::black, QColor(0, 200, 0));
    ASSERT_FALSE(icon.isNull());
    const QImage normal = icon.pixmap(QSize(24, 24), QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage();
    // The bar of the minus crosses the middle, so the centre pixel is inked. rgb() leaves the
    // alpha out, so this compares the hue alone, however faded the disabled icon is.
    EXPECT_EQ(normal.pixelColor(12, 12).rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(disabled.pixelColor(12, 12).rgb(), QColor(0, 200, 0).rgb());
}

// Disabled must read as disabled even where the disabled colour is close to the
// normal one (the two inks of the dark appearance) or not given at all.
TEST(SymbolIconTest, ADisabledIconIsFaded) {
    const QColor ink = AppTheme::ink().resolve(true);
    const QColor muted = AppTheme::inkMuted().resolve(true);
    // The invalid QColor() is the case where no disabled colour is given.
    for (const QColor& disabledColor : {muted, QColor()}) {
        const QIcon icon = SymbolIcon::icon("minus", ink, disabledColor);
        const QColor normal = icon.pixmap(QSize(24, 24), QIcon::Normal).toImage().pixelColor(12, 12);
        const QColor disabled = icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage().pixelColor(12, 12);
        EXPECT_EQ(normal.alpha(), 255);
        // Between 60 and 110 of 255 is about 24 to 43 % opacity: clearly fainter than the normal
        // icon, but still visible.
        EXPECT_LE(disabled.alpha(), 110) << disabledColor.isValid();
        EXPECT_GE(disabled.alpha(), 60) << disabledColor.isValid();
    }
}

}  // namespace
}  // namespace quill
