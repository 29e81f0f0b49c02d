/*
 * Checks what an export from the editor yields: pixels equal to the preview, the right size, or a
 * refusal with an error kind. Most tests give an EditorViewModel one gradient image as both full
 * and preview image, set adjustments, and then wait for renderForExport to return a bitmap or an
 * ExportRenderError. The sizing rules are also tested without rendering, through scaledForExport
 * followed by exportOutputRect. A fake lens blur records its calls and can hold renders back,
 * which makes overlapping exports repeatable.
 */
#include "EditorRenderTestSupport.h"
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Platform/Imaging/ImageHelpers.h"
#include "Render/PhotoFileInfo.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

using namespace quill;
using namespace quill::test;

namespace {

struct ExportingEditor {
    std::shared_ptr<FakeLensBlur> lensBlur = std::make_shared<FakeLensBlur>();
    std::optional<EditProfile> activeProfile;
    std::shared_ptr<EditorViewModel> editor;

    explicit ExportingEditor(int width = 320, int height = 240) {
        EditorServices services;
        services.lensBlur = lensBlur;
        // Captures this and reads the member on each call, so a test can set the profile after
        // construction. The fixture must therefore stay where it was built: a copy's editor would
        // still read the first one's profile.
        services.activeProfile = [this] { return activeProfile; };
        editor = EditorViewModel::create(services);
        const Image image = gradientImage(width, height);
        editor->setFullCIImage(image);
        // The preview gets the full-size image, so preview and export can be compared pixel by
        // pixel.
        editor->setPreviewCIImage(image);
    }
    std::expected<Bitmap, ExportRenderError> exportImage(std::optional<ProfileScaleSpec> scale = std::nullopt,
                                                         std::optional<ExportPixelSize> pixelSize = std::nullopt) {
        // Runs an event loop until the coroutine ends, which keeps the tests sequential.
        return QCoro::waitFor(editor->renderForExport(scale, pixelSize));
    }
};

ProfileScaleSpec longEdge(qint64 pixels) { return {ProfileScaleSpec::LongEdge{pixels}}; }
ProfileScaleSpec box(qint64 width, qint64 height, ScaleFitMode mode) {
    return {ProfileScaleSpec::Dimensions{width, height, mode}};
}

// The typical edit set: tone, colour, detail, crop, vignette, frame and a lens blur.
EditAdjustments typicalEdits() {
    EditAdjustments a;
    a.exposure = 0.35;
    a.contrast = 0.15;
    a.highlights = -0.3;
    a.shadows = 0.25;
    a.warmth = 0.2;
    a.saturation = 0.3;
    a.vibrance = 0.2;
    a.clarity = 0.3;
    a.sharpen = 0.4;
    a.vignette = 0.4;
    a.cropAspect = CropAspectRatio::ratio4x3;
    a.cropZoom = 1.2;
    a.frameStyle = PhotoFrameStyle::white;
    a.lensBlur.amount = 0.5;
    return a;
}

QImage asQImage(const Bitmap& bitmap) {
    // The QImage constructor only wraps the bitmap's memory, so copy() is needed for the result to
    // outlive the bitmap. No stride is passed, so rows have to be packed at four bytes per pixel.
    return QImage(bitmap.bits(), bitmap.width(), bitmap.height(), QImage::Format_RGBA8888).copy();
}

TEST(EditorExportRender, AnExportOfAPreviewSizedPhotoIsThePreview) {
    ExportingEditor e;
    e.editor->setAdjustments(typicalEdits());
    e.editor->setSelectedTool(EditorTool::light);
    // The spy must exist before the render is scheduled, or the signal could be missed.
    QSignalSpy applied(e.editor.get(), &EditorViewModel::previewImageChanged);
    e.editor->schedulePreviewRender(true);
    ASSERT_TRUE(waitUntil([&] { return applied.count() > 0; }));
    const auto exported = e.exportImage();
    ASSERT_TRUE(exported) << exported.error().message.toStdString();
    // QImage equality covers size and format as well as pixels, so the preview has to be RGBA8888
    // too.
    EXPECT_EQ(asQImage(*exported), e.editor->previewImage());
    // Both passed the lens blur, the export without a working-size limit.
    const auto calls = e.lensBlur->calls();
    // The preview had finished before the export began, so call 0 is the preview's and call 1 the
    // export's. The assertion also guards the indexing below.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].workingLongSide, std::numeric_limits<double>::infinity());
    EXPECT_EQ(calls[1].sourceKey, calls[0].sourceKey);
}

TEST(EditorExportRender, WithoutAWorkingImageNothingIsExported) {
    auto editor = EditorViewModel::create();
    QSignalSpy exporting(editor.get(), &EditorViewModel::isExportingChanged);
    const auto result = QCoro::waitFor(editor->renderForExport());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ExportRenderError::Kind::noWorkingImage);
    // A refusal must come before the flag is touched; switching it on and off again would count as
    // two changes.
    EXPECT_EQ(exporting.count(), 0);
}

TEST(EditorExportRender, NothingIsExportedWhileTheFullDecodeIsRunning) {
    ExportingEditor e;
    auto gate = std::make_shared<Gate>();
    e.editor->setFileDecodeTask(TaskHandle::start([gate](CancellationToken) -> QCoro::Task<> { co_await gate->wait(); }));
    // The fixture has already set a full image, so it is the unfinished decode task that causes
    // the refusal, not a missing image.
    const auto refused = e.exportImage();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ExportRenderError::Kind::fullImageNotLoaded);
    EXPECT_FALSE(e.editor->isExporting());
    gate->release();
    EXPECT_TRUE(e.exportImage());
}

TEST(EditorExportRender, TheGeometryToolDoesNotTakeTheCropOutOfTheExport) {
    ExportingEditor e;
    EditAdjustments a;
    a.cropAspect = CropAspectRatio::square;
    a.rotationDegrees = 90;
    e.editor->setAdjustments(a);
    e.editor->setSelectedTool(EditorTool::geometry);
    const auto exported = e.exportImage();
    ASSERT_TRUE(exported);
    // Turned by 90 degrees, 320 × 240 becomes 240 × 320, and the largest square in it is 240 ×
    // 240. Without the crop the height would be 320.
    EXPECT_EQ(QSize(exported->width(), exported->height()), QSize(240, 240));
}

TEST(EditorExportRender, TheScaleComesFromThePixelSizeElseTheRuleElseTheActiveProfile) {
    struct Case {
        const char* name;
        std::optional<ProfileScaleSpec> scale;
        std::optional<ExportPixelSize> pixelSize;
        std::optional<ProfileScaleSpec> profileScale;
        QSize expected;
    };
    // All cases start from 240 × 320 after rotation. A long edge of 100 gives 240 × 100 / 320 = 75
    // across, while the profile's 50 would give a height of 50, so the two sources can't be
    // confused. The 90 × 70 case doesn't keep the photo's proportions, which shows that a pixel
    // size is met exactly.
    const Case cases[] = {
        {"nothing: natural size after rotation", std::nullopt, std::nullopt, std::nullopt, {240, 320}},
        {"the rule", longEdge(100), std::nullopt, longEdge(50), {75, 100}},
        {"the active profile", std::nullopt, std::nullopt, longEdge(160), {120, 160}},
        {"a pixel size ignores rule and profile", longEdge(100), ExportPixelSize{90, 70}, longEdge(50), {90, 70}},
        {"a pixel size within half a pixel", std::nullopt, ExportPixelSize{240, 320}, std::nullopt, {240, 320}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps one case's profile from reaching the next.
        ExportingEditor e;
        EditAdjustments a;
        a.rotationDegrees = 90;
        e.editor->setAdjustments(a);
        if (c.profileScale) {
            EditProfile profile;
            profile.steps.push_back({QUuid::createUuid(), {ProfileStepPayload::Scale{*c.profileScale}}});
            e.activeProfile = profile;
        }
        const auto exported = e.exportImage(c.scale, c.pixelSize);
        ASSERT_TRUE(exported);
        EXPECT_EQ(QSize(exported->width(), exported->height()), c.expected);
    }
}

TEST(EditorExportRender, ScaleRulesFitAndFillTheirBox) {
    const Image photo = gradientImage(4000, 3000);  // sized only, never rendered
    const auto sized = [&](const std::optional<ProfileScaleSpec>& rule, std::optional<ExportPixelSize> pixelSize) {
        auto scaled = scaledForExport(photo, rule, pixelSize);
        EXPECT_TRUE(scaled);
        // A failed scaling gives an empty rectangle, so the size comparison fails as well instead
        // of reading a missing image.
        return scaled ? exportOutputRect(*scaled, pixelSize) : Rect{};
    };
    EXPECT_EQ(sized(longEdge(1000), std::nullopt), Rect(0, 0, 1000, 750));
    // Filling scales by 1000 / 3000 to about 1333 × 1000, and the output rectangle cuts the width
    // to 1000.
    EXPECT_EQ(sized(box(1000, 1000, ScaleFitMode::fill), std::nullopt), Rect(0, 0, 1000, 1000));
    // Fitting scales the photo to 1000 × 750, yet the output is still the whole box.
    EXPECT_EQ(sized(box(1000, 1000, ScaleFitMode::fit), std::nullopt), Rect(0, 0, 1000, 1000));
    EXPECT_EQ(sized(std::nullopt, ExportPixelSize{1000, 1000}), Rect(0, 0, 1000, 1000));
    // Within half a pixel of the asked size: the very image, not resampled.
    const Image fractional = photo.cropped({0, 0, 3999.7, 3000});
    const auto same = scaledForExport(fractional, std::nullopt, ExportPixelSize{4000, 3000});
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->isSameAs(fractional));
    EXPECT_EQ(exportOutputRect(*same, ExportPixelSize{4000, 3000}), Rect(0, 0, 4000, 3000));
}

TEST(EditorExportRender, FitLetterboxesOnBlackAndFillCutsTheOverflow) {
    ExportingEditor e(400, 300);
    const auto fit = e.exportImage(box(100, 100, ScaleFitMode::fit));
    const auto fill = e.exportImage(box(100, 100, ScaleFitMode::fill));
    ASSERT_TRUE(fit && fill);
    const QImage fitted = asQImage(*fit), filled = asQImage(*fill);
    ASSERT_EQ(fitted.size(), QSize(100, 100));
    ASSERT_EQ(filled.size(), QSize(100, 100));
    // The photo becomes 100 × 75, leaving 12.5 rows above and below it, so row 2 lies in the band.
    EXPECT_EQ(fitted.pixel(50, 2), qRgb(0, 0, 0));      // the band above the photo
    EXPECT_NE(filled.pixel(50, 2), qRgb(0, 0, 0));      // the photo reaches the edge
    // Rules out a fitted image that is black all over.
    EXPECT_NE(fitted.pixel(50, 50), qRgb(0, 0, 0));
}

TEST(EditorExportRender, ARuleBeyondTheExportLimitIsAFailure) {
    ExportingEditor e;
    // The cast comes before the shift because 1 << 40 doesn't fit a 32-bit int.
    const auto result = e.exportImage(longEdge(qint64(1) << 40));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ExportRenderError::Kind::tooLarge);
    EXPECT_FALSE(e.editor->isExporting());
}

TEST(EditorExportRender, OverlappingExportsKeepTheFlagUntilTheLastEnds) {
    ExportingEditor e;
    EditAdjustments a;
    // The blur makes each export pass through the fake, which is where the test holds them.
    a.lensBlur.amount = 0.5;
    e.editor->setAdjustments(a);
    e.lensBlur->close();
    auto first = e.editor->renderForExport();
    auto second = e.editor->renderForExport();
    // Both exports must have reached the blur before one is let through; otherwise the second
    // might not have started when the flag is checked.
    e.lensBlur->waitForCalls(2);
    EXPECT_TRUE(e.editor->isExporting());
    e.lensBlur->allowOne();
    // Either export may be the one let through, so the test accepts whichever ends first.
    ASSERT_TRUE(waitUntil([&] { return first.isReady() || second.isReady(); }));
    EXPECT_TRUE(e.editor->isExporting());  // the other one still runs
    // Has to come before the waits below, since the export still held could not finish.
    e.lensBlur->open();
    EXPECT_TRUE(QCoro::waitFor(std::move(first)));
    EXPECT_TRUE(QCoro::waitFor(std::move(second)));
    EXPECT_FALSE(e.editor->isExporting());
}

TEST(EditorExportRender, ExportPixelSizeIsTheGeometryOutputWithTheFrame) {
    ExportingEditor e;
    PhotoFileInfo info;
    info.pixelWidth = 320;
    info.pixelHeight = 240;
    e.editor->setSourceFileInfo(info);
    EditAdjustments a;
    a.rotationDegrees = 90;
    e.editor->setAdjustments(a);
    EXPECT_EQ(e.editor->exportPixelSize(), (Size{240, 320}));
    a.frameStyle = PhotoFrameStyle::white;
    e.editor->setAdjustments(a);
    const Size framed = e.editor->exportPixelSize();
    EXPECT_GT(framed.width, 240);
    EXPECT_GT(framed.height, 320);
    const auto exported = e.exportImage();
    ASSERT_TRUE(exported);
    // The frame's thickness is left open here; what counts is that the announced size equals the
    // rendered one.
    EXPECT_EQ(Size(double(exported->width()), double(exported->height())), framed);
}

}  // namespace
