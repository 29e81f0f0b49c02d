/*
 * Renders the checkerboard and the plain backdrops into images and compares single pixels with the
 * expected grey levels. The drawing functions are also called directly with empty sizes, and the
 * style names are checked in both directions. Grey levels get a tolerance of 1 for rounding, while
 * alpha is compared exactly.
 */
#include "Views/Editor/CutoutPreviewBackdropView.h"

#include "Platform/RawValue.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace quill;

namespace {

// Reads the red channel alone, which is enough because a grey has equal channels.
int grey(const QImage& image, int x, int y) { return qRed(image.pixel(x, y)); }

}  // namespace

TEST(CutoutPreviewBackdrop, CheckerboardCellsStartLightAndAreCutAtTheEdge) {
    CheckerboardBackground board(12);
    board.resize(30, 24);
    const QImage image = board.grab().toImage();
    // The coordinates below count image pixels, so a grab at another device pixel ratio must stop
    // the test here.
    ASSERT_EQ(image.size(), QSize(30, 24));
    const int light = 242, dark = 184;  // 0.95 and 0.72
    const struct {
        int x, y, expected;
    } cases[] = {{0, 0, light}, {11, 11, light}, {12, 0, dark}, {23, 11, dark}, {12, 12, light},
                 {0, 12, dark}, {24, 0, light},  {29, 0, light}, {29, 23, dark}};
    for (const auto& c : cases) EXPECT_NEAR(grey(image, c.x, c.y), c.expected, 1) << c.x << "," << c.y;
}

TEST(CutoutPreviewBackdrop, NothingIsDrawnForAnEmptyCanvasOrCell) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintCheckerboard(painter, {0, 16}, 12);
        paintCheckerboard(painter, {16, 0}, 12);
        // A cell size of zero must draw nothing, though the canvas itself has an area.
        paintCheckerboard(painter, {16, 16}, 0);
        paintCutoutBackdrop(painter, {0, 0}, CutoutPreviewBackdrop::dark);
    }
    // The inner block has ended the painter by now, so the image is complete when it is read.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
}

TEST(CutoutPreviewBackdrop, EachStyleFillsItsWholeFrame) {
    const struct {
        CutoutPreviewBackdrop style;
        int topLeft, nextCell;
    } cases[] = {{CutoutPreviewBackdrop::transparent, 242, 184},
                 {CutoutPreviewBackdrop::white, 255, 255},
                 {CutoutPreviewBackdrop::light, 217, 217},
                 {CutoutPreviewBackdrop::dark, 38, 38}};
    for (const auto& c : cases) {
        CutoutPreviewBackdropView view(c.style);
        view.resize(40, 20);
        const QImage image = view.grab().toImage();
        EXPECT_NEAR(grey(image, 0, 0), c.topLeft, 1) << rawValue(c.style).toStdString();
        // With 12-pixel cells, (13, 2) lies in the second cell: it differs from the corner for the
        // checkerboard and matches it for a plain fill.
        EXPECT_NEAR(grey(image, 13, 2), c.nextCell, 1) << rawValue(c.style).toStdString();
        EXPECT_EQ(qAlpha(image.pixel(39, 19)), 255);
    }
    CutoutPreviewBackdropView view;
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(CutoutPreviewBackdrop, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(enumFromRawValue<CutoutPreviewBackdrop>(u"dark"), CutoutPreviewBackdrop::dark);
    for (const char16_t* text : {u"Dark", u"DARK", u"", u" dark", u"checkerboard"})
        EXPECT_EQ(enumFromRawValue<CutoutPreviewBackdrop>(QStringView(text)), std::nullopt);
    const auto all = allCases<CutoutPreviewBackdrop>();
    ASSERT_EQ(all.size(), 4u);
    // Checking the first and last entries also pins the order in which the cases are listed.
    EXPECT_EQ(rawValue(all[0]), "transparent");
    EXPECT_EQ(rawValue(all[3]), "dark");
}
