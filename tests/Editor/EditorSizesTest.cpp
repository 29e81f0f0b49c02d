/*
 * Tests the values the editor derives for rendering and for its size readouts: which adjustments
 * are really drawn, and the source, output and display sizes and the DPI. The adjustments are
 * filtered by the bakes already applied, the selected tool and the compare state. The sizes come
 * from file information, working images and previews in a set order of preference, and the crop
 * then shapes the output. Nothing is rendered to files; each test sets editor state and reads the
 * derived value.
 */
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quill;
using namespace quill::test;

namespace {

QImage shownImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(Qt::gray);
    return image;
}

PhotoFileInfo fileInfo(std::int64_t width, std::int64_t height) {
    PhotoFileInfo info;
    info.fileName = QStringLiteral("photo.jpg");
    info.pixelWidth = width;
    info.pixelHeight = height;
    return info;
}

// ---- render adjustments ----

TEST(EditorRenderAdjustments, LiveDenoiseIsNotRenderedOverBakes) {
    auto editor = EditorViewModel::create();
    EditAdjustments a;
    a.denoise = 0.4;
    a.waveletDenoiseStrength = 8;

    // Without a bake the adjustments pass through unchanged. After a denoise bake both live
    // denoise values drop to 0, so noise is not reduced twice.
    EXPECT_EQ(editor->effectiveRenderAdjustments(a), a);
    editor->setDenoiseBakeApplied(true);
    const auto overDenoise = editor->effectiveRenderAdjustments(a);
    EXPECT_EQ(overDenoise.denoise, 0);
    EXPECT_EQ(overDenoise.waveletDenoiseStrength, 0);

    editor->setDenoiseBakeApplied(false);
    // A face restore suppresses less than a denoise bake: the wavelet strength of 8 stays, and the
    // plain denoise value is dropped only while the live method is not smoothing.
    editor->setFaceRestoreApplied(true);
    a.denoise = 0.3;
    EXPECT_EQ(editor->effectiveRenderAdjustments(a).denoise, 0);
    EXPECT_EQ(editor->effectiveRenderAdjustments(a).waveletDenoiseStrength, 8);
    a.liveDenoiseMethod = LiveDenoiseMethod::smoothing;
    EXPECT_EQ(editor->effectiveRenderAdjustments(a).denoise, 0.3);
}

TEST(EditorRenderAdjustments, TheGeometryToolShowsTheWholePhoto) {
    auto editor = EditorViewModel::create();
    EditAdjustments a;
    a.cropAspect = CropAspectRatio::square;
    a.cropZoom = 2;
    a.cropOffsetX = 0.2;
    a.cropFreeAspect = 1.5;
    a.frameStyle = PhotoFrameStyle::white;
    a.denoise = 0.5;
    editor->setAdjustments(a);
    // The bake is there to show the difference below: the editor's own adjustments have denoise
    // removed, while a value passed in keeps its 0.5.
    editor->setDenoiseBakeApplied(true);
    editor->setSelectedTool(EditorTool::geometry);

    const auto shown = editor->displayAdjustments();
    EXPECT_EQ(shown.cropAspect, CropAspectRatio::original);
    EXPECT_EQ(shown.cropZoom, 1);
    EXPECT_EQ(shown.cropOffsetX, 0);
    EXPECT_EQ(shown.cropFreeAspect, std::nullopt);
    EXPECT_EQ(shown.frameStyle, PhotoFrameStyle::none);
    EXPECT_EQ(shown.denoise, 0);  // the model's own value is made effective

    EXPECT_EQ(editor->displayAdjustments(a).denoise, 0.5);  // an explicit value is not

    // Comparing brings the crop and frame back even though the geometry tool is still selected.
    editor->setIsComparing(true);
    const auto comparing = editor->displayAdjustments();
    EXPECT_EQ(comparing.cropAspect, CropAspectRatio::square);
    EXPECT_EQ(comparing.frameStyle, PhotoFrameStyle::white);
}

// ---- sizes ----

TEST(EditorSizes, WorkingImagePixelSize) {
    auto editor = EditorViewModel::create();
    EXPECT_FALSE(editor->workingImagePixelSize());
    editor->setPreviewCIImage(imageOfSize(1.4, 900));
    EXPECT_EQ(editor->workingImagePixelSize(), QSize(2, 900));  // the integral rectangle grows
    // An image one pixel wide has no usable size, and there is no falling back to the 2 by 900
    // preview set above.
    editor->setFullCIImage(imageOfSize(1, 900));                // the full image comes first: one pixel wide
    EXPECT_FALSE(editor->workingImagePixelSize());
    editor->setFullCIImage(Image::constantSRGBColor(1, 1, 1));  // unbounded
    EXPECT_FALSE(editor->workingImagePixelSize());
}

struct SourceSizeCase {
    std::optional<PhotoFileInfo> info;
    std::optional<Size> working;
    Size expected;
};

TEST(EditorSizes, SourcePixelSize) {
    // The working image's size replaces the file's only when they differ by more than a pixel:
    // 4001 against 4000 keeps the file's size, 3002 against 3000 does not. If one of the two is
    // missing, the other is used.
    const SourceSizeCase cases[] = {
        {fileInfo(4000, 3000), Size{8000, 6000}, {8000, 6000}},  // upscaled twice
        {fileInfo(4000, 3000), Size{4001, 3000}, {4000, 3000}},  // within a pixel
        {fileInfo(4000, 3000), Size{4000, 3002}, {4000, 3002}},
        {fileInfo(4000, 3000), std::nullopt, {4000, 3000}},
        {std::nullopt, Size{640, 480}, {640, 480}},
        {std::nullopt, std::nullopt, {0, 0}},
    };
    for (const auto& c : cases) {
        auto editor = EditorViewModel::create();
        editor->setSourceFileInfo(c.info);
        if (c.working) editor->setFullCIImage(imageOfSize(c.working->width, c.working->height));
        EXPECT_EQ(editor->sourcePixelSize(), c.expected);
    }
    auto editor = EditorViewModel::create();
    editor->setOriginalImage(shownImage(30, 20));
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ(editor->sourcePixelSize(), (Size{30, 20}));
}

TEST(EditorSizes, WithoutFileOrImagesEverySizeIsZero) {
    auto editor = EditorViewModel::create();
    EXPECT_EQ(editor->sourcePixelSize(), (Size{}));
    EXPECT_EQ(editor->outputPixelSize(), (Size{}));
    EXPECT_EQ(editor->displayPixelSize(), (Size{}));
}

TEST(EditorSizes, OutputAndDisplaySizes) {
    auto editor = EditorViewModel::create();
    editor->setSourceFileInfo(fileInfo(3000, 2000));
    EXPECT_EQ(editor->outputPixelSize(), (Size{3000, 2000}));

    // 600 / 400 and 3000 / 2000 are both 1.5, so the preview counts as a scaled-down view of the
    // output. 600 / 450 is about 1.33, so the preview's own size is reported instead.
    editor->setPreviewImage(shownImage(600, 400));  // same aspect: the output size
    EXPECT_EQ(editor->displayPixelSize(), (Size{3000, 2000}));
    editor->setPreviewImage(shownImage(600, 450));  // another aspect: what is shown
    EXPECT_EQ(editor->displayPixelSize(), (Size{600, 450}));
    editor->setSelectedTool(EditorTool::geometry);  // the geometry tool shows the output
    EXPECT_EQ(editor->displayPixelSize(), (Size{3000, 2000}));

    EditAdjustments square;
    square.cropAspect = CropAspectRatio::square;
    editor->setAdjustments(square);
    EXPECT_EQ(editor->outputPixelSize(), (Size{3000, 2000}));  // crop dropped in the geometry tool
    editor->setSelectedTool(EditorTool::light);
    // The crop counts again outside the geometry tool: the largest square in 3000 by 2000 has
    // sides of 2000.
    EXPECT_EQ(editor->outputPixelSize(), (Size{2000, 2000}));

    // With no file information or working image, the preview is the last resort for both sizes.
    auto noSource = EditorViewModel::create();
    noSource->setPreviewImage(shownImage(600, 450));
    EXPECT_EQ(noSource->outputPixelSize(), (Size{600, 450}));
    EXPECT_EQ(noSource->displayPixelSize(), (Size{600, 450}));
}

TEST(EditorSizes, SourceDPI) {
    struct Case {
        std::optional<double> w, h;
        double dpi;
    };
    // Two usable values are averaged, (300 + 240) / 2 = 270. A zero or missing value is ignored
    // and the other one used alone; with neither, or with 1 by 1, the result is 72.
    const Case cases[] = {{300, 0, 300},   {0, 0, 72},
                          {300, 240, 270}, {std::nullopt, 240, 240},
                          {1, 1, 72},      {std::nullopt, std::nullopt, 72}};
    auto editor = EditorViewModel::create();
    EXPECT_EQ(editor->sourceDPI(), 72);  // no file information
    for (const auto& c : cases) {
        auto info = fileInfo(10, 10);
        info.dpiWidth = c.w;
        info.dpiHeight = c.h;
        editor->setSourceFileInfo(info);
        EXPECT_EQ(editor->sourceDPI(), c.dpi);
    }
}

}  // namespace
