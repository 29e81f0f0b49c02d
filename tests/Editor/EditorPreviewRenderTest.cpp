/*
 * Checks how the editor turns preview requests into pictures: bursts merge, a newer request
 * displaces a running one, and the dither look gets a second, finer pass. A test sets adjustments,
 * calls schedulePreviewRender and runs the event loop until previewImageChanged arrives; where
 * pixels matter, the expected picture comes from a second, fresh editor. A fake lens blur sits in
 * the render path, so its call list shows how many renders ran, and closing it holds one midway.
 * Results arrive asynchronously, so a test that expects nothing more must first wait with
 * settle().
 */
#include "EditorRenderTestSupport.h"
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Restoration/LensBlurRenderer.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>

using namespace quill;
using namespace quill::test;
using namespace std::chrono_literals;

namespace {

// Keeps its own reference to the fake that the editor uses, so a test can count calls and open or
// close it while the editor renders.
struct RenderingEditor {
    std::shared_ptr<FakeLensBlur> lensBlur = std::make_shared<FakeLensBlur>();
    std::shared_ptr<EditorViewModel> editor;

    // The default 320 × 240 matters: the expected sizes, the lens blur rectangle and the
    // comparison with referencePreview() all rest on it.
    explicit RenderingEditor(int width = 320, int height = 240) {
        EditorServices services;
        services.lensBlur = lensBlur;
        editor = EditorViewModel::create(services);
        editor->setPreviewCIImage(gradientImage(width, height));
    }
    // Renders `adjustments` at once and waits for the preview.
    QImage render(const EditAdjustments& adjustments) {
        // The spy has to exist before the request, or a signal sent early would be missed and the
        // wait would time out.
        QSignalSpy applied(editor.get(), &EditorViewModel::previewImageChanged);
        editor->setAdjustments(adjustments);
        editor->schedulePreviewRender(true);
        // Returns at the first new preview; for the dither look the finer one is still to come
        // then. A timeout records a failure and the current preview is returned anyway.
        EXPECT_TRUE(waitUntil([&] { return applied.count() > 0; }));
        return editor->previewImage();
    }
};

// What a fresh editor shows for `adjustments` on the same input.
QImage referencePreview(const EditAdjustments& adjustments) {
    // Has a separate fake lens blur, so its render does not add to the call count of the editor
    // under test. The tests compare with ==, so equal input has to give equal pixels.
    RenderingEditor reference;
    return reference.render(adjustments);
}

EditAdjustments withExposure(double ev) {
    EditAdjustments a;
    a.exposure = ev;
    return a;
}

// Lets every timer and queued render that could still fire do so.
void settle() {
    // 600 ms is longer than the pause before the finer dither render, so that render shows up too.
    // The 2 s limit only has to exceed 600 ms, so that the clock ends the wait and not the
    // timeout.
    const auto end = std::chrono::steady_clock::now() + 600ms;
    waitUntil([&] { return std::chrono::steady_clock::now() > end; }, 2s);
}

TEST(EditorPreviewRender, WithoutAPreviewImageARequestOnlyInvalidates) {
    auto editor = EditorViewModel::create();
    // Starts as true so that the false below shows the request itself cleared it.
    editor->setIsDitherRendering(true);
    const QImage shown(8, 8, QImage::Format_RGBA8888);
    editor->setPreviewImage(shown);
    const auto before = editor->previewSession();
    editor->schedulePreviewRender(true);
    EXPECT_EQ(editor->previewSession(), before + 1);
    // The session and the serializer move together: a result belonging to an older session can
    // then be told from the current one.
    EXPECT_EQ(editor->previewRenderSerializer().latestSession(), before + 1);
    EXPECT_FALSE(editor->isDitherRendering());
    EXPECT_FALSE(editor->previewTask().isValid());
    settle();
    // Compares the cache key and not the pixels: the 8 × 8 image was never filled, and a
    // replacement with equal content would count as a change too.
    EXPECT_EQ(editor->previewImage().cacheKey(), shown.cacheKey());
}

TEST(EditorPreviewRender, ABurstOfRequestsRendersOnceWithTheLastAdjustments) {
    RenderingEditor r;
    QSignalSpy applied(r.editor.get(), &EditorViewModel::previewImageChanged);
    EditAdjustments first = withExposure(-2);
    first.lensBlur.amount = 0.5;  // each render passes the lens blur: the fake counts them
    EditAdjustments second = first;
    second.exposure = 0.5;
    r.editor->setAdjustments(first);
    r.editor->schedulePreviewRender(false);
    // Sleeps without running the event loop, so no main-thread timer fires between the two
    // requests and the second still finds the first waiting.
    QThread::msleep(10);
    r.editor->setAdjustments(second);
    r.editor->schedulePreviewRender(false);
    ASSERT_TRUE(waitUntil([&] { return applied.count() > 0; }));
    settle();
    EXPECT_EQ(applied.count(), 1);
    // The signal count alone would miss a first render that ran and was thrown away; the single
    // lens blur call rules that out.
    EXPECT_EQ(r.lensBlur->calls().size(), 1u);
    EXPECT_EQ(r.editor->previewImage(), referencePreview(second));
    EXPECT_NE(r.editor->histogram(), ImageHistogram{});
}

TEST(EditorPreviewRender, ARequestDuringARenderStopsItAndOnlyTheNewerResultIsApplied) {
    RenderingEditor r;
    QSignalSpy applied(r.editor.get(), &EditorViewModel::previewImageChanged);
    EditAdjustments older = withExposure(-2);
    older.lensBlur.amount = 0.5;
    EditAdjustments newer = older;
    newer.exposure = 0.7;
    // Closed before the request, so the older render stops inside the lens blur until open() is
    // called.
    r.lensBlur->close();
    r.editor->setAdjustments(older);
    r.editor->schedulePreviewRender(true);
    // Without this wait the newer request could replace the older one before it began, and the two
    // calls expected below would be one.
    r.lensBlur->waitForCalls(1);  // the older render is now running on the queue
    r.editor->setAdjustments(newer);
    r.editor->schedulePreviewRender(true);
    r.lensBlur->open();
    ASSERT_TRUE(waitUntil([&] { return applied.count() > 0; }));
    settle();
    EXPECT_EQ(applied.count(), 1);
    // Both renders reached the lens blur, yet only one preview was applied: the older result was
    // discarded after the work had begun.
    EXPECT_EQ(r.lensBlur->calls().size(), 2u);
    EXPECT_EQ(r.editor->previewImage(), referencePreview(newer));
}

TEST(EditorPreviewRender, CompareBeforeImageFollowsTheFramingAndTheBakes) {
    struct Case {
        const char* name;
        EditorTool tool;
        bool comparing;
        bool rotate;
        bool squareCrop;
        bool bake;
        QSize preview;        // size of the preview
        QSize compareBefore;  // 0 × 0: cleared (a null image)
    };
    // On a 320 × 240 photo a quarter turn gives 240 × 320 and a square crop gives 240 × 240. The
    // geometry tool shows the uncropped photo unless comparing is on, and a before image is
    // expected only where the framing or a bake changes what is shown.
    const Case cases[] = {
        {"unedited", EditorTool::light, false, false, false, false, {320, 240}, {0, 0}},
        {"rotated", EditorTool::light, false, true, false, false, {240, 320}, {240, 320}},
        {"cropped", EditorTool::light, false, false, true, false, {240, 240}, {240, 240}},
        {"geometry tool shows the whole photo", EditorTool::geometry, false, false, true, false, {320, 240}, {0, 0}},
        {"geometry tool while comparing", EditorTool::geometry, true, false, true, false, {240, 240}, {240, 240}},
        {"pixel bake", EditorTool::light, false, false, false, true, {320, 240}, {320, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderingEditor r;
        // A stale 4 × 4 image goes in first, so an expected 0 × 0 means the render cleared it and
        // not that it was never set.
        r.editor->setCompareBeforeImage(QImage(4, 4, QImage::Format_RGBA8888));
        r.editor->setSelectedTool(c.tool);
        r.editor->setIsComparing(c.comparing);
        // Sets only the flag; the pixels stay the same, so the bake case depends on the flag
        // alone.
        r.editor->setFaceRestoreApplied(c.bake);
        // Exposure is changed in every case, including the one called unedited: a tone edit by
        // itself must not produce a before image.
        EditAdjustments a = withExposure(0.5);
        if (c.rotate) a.rotationDegrees = 90;
        if (c.squareCrop) a.cropAspect = CropAspectRatio::square;
        const QImage preview = r.render(a);
        EXPECT_EQ(preview.size(), c.preview);
        EXPECT_EQ(r.editor->compareBeforeImage().size(), c.compareBefore);
    }
}

TEST(EditorPreviewRender, CompareBeforeOfABakeShowsTheImportedImageWhenThereIsOne) {
    RenderingEditor r;
    r.editor->setFaceRestoreApplied(true);
    const EditAdjustments edited = withExposure(1);
    // Without an imported preview image the working image stands in for it.
    r.render(edited);
    const QImage fromWorking = r.editor->compareBeforeImage();
    // The before image of a bake carries none of the current edits: it equals a render with
    // default adjustments, although exposure is 1.
    EXPECT_EQ(fromWorking, referencePreview(EditAdjustments{}));

    // Half the width of the working image, so the size alone tells which of the two the before
    // image was made from.
    r.editor->setImportedPreviewCI(gradientImage(320, 240).cropped({0, 0, 160, 240}));
    r.render(withExposure(0.9));
    EXPECT_EQ(r.editor->compareBeforeImage().size(), QSize(160, 240));
}

TEST(EditorPreviewRender, AStrongWaveletDenoiseRendersOnAReducedInput) {
    // The limit starts exactly at strength 1.0: 0.99 keeps the full 2400 pixels, 1.0 brings the
    // width down to 2048. The input has to be wider than 2048 for the difference to show.
    for (const auto& [strength, width] : {std::pair{0.99, 2400}, std::pair{1.0, 2048}}) {
        SCOPED_TRACE(strength);
        RenderingEditor r(2400, 120);
        EditAdjustments a;
        a.liveDenoiseMethod = LiveDenoiseMethod::wavelet;
        a.waveletDenoiseStrength = strength;
        EXPECT_EQ(r.render(a).width(), width);
    }
}

TEST(EditorPreviewRender, LensBlurRunsWhenActiveWithMappedPointsAndTheSourceKey) {
    struct Case {
        const char* name;
        LensBlurAdjustments settings;
        bool rendered;
    };
    LensBlurAdjustments regions;
    regions.exposureControl = LensExposureControl::regions;
    regions.farEV = 0.002;
    LensBlurAdjustments weakFlash;
    weakFlash.exposureControl = LensExposureControl::flash;
    weakFlash.flashIntensity = 0.001;
    LensBlurAdjustments blur;
    blur.amount = 0.3;
    const Case cases[] = {{"regions far 0.002", regions, true},
                          {"flash 0.001", weakFlash, false},
                          {"amount 0.3", blur, true},
                          {"defaults", LensBlurAdjustments{}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The predicate and the render path must agree, so the same expectation is checked here
        // and again by the number of calls.
        EXPECT_EQ(isLensBlurActive(c.settings), c.rendered);
        RenderingEditor r;
        EditAdjustments a;
        a.lensBlur = c.settings;
        r.render(a);
        const auto calls = r.lensBlur->calls();
        ASSERT_EQ(calls.size(), c.rendered ? 1u : 0u);
        if (!c.rendered) continue;
        EXPECT_EQ(calls[0].settings.amount, c.settings.amount);
        // The working long side stays 1280 although the photo is only 320 wide; it does not follow
        // the size of the input.
        EXPECT_EQ(calls[0].workingLongSide, 1280);
        // The key follows the editor's source generation: at generation 2 it would be 1002. A new
        // generation therefore means a new key.
        EXPECT_EQ(calls[0].sourceKey, 1000 + r.editor->lensBlurSourceGeneration());
        ASSERT_EQ(r.lensBlur->keyCalls().size(), 1u);
        EXPECT_EQ(r.lensBlur->keyCalls()[0].rect, Rect(0, 0, 320, 240));
    }
}

TEST(EditorPreviewRender, TheFocusPointIsMappedAndAHalfSetHotspotIsPassedAsItIs) {
    RenderingEditor r;
    EditAdjustments a;
    a.lensBlur.amount = 0.4;
    a.lensBlur.focusX = 0.8;
    a.lensBlur.focusY = 0.6;
    // Only X is set, so the first render gets half a hotspot. It is passed on as 0.9, unmapped,
    // with Y still empty.
    a.lensBlur.flashHotspotX = 0.9;
    r.render(a);
    a.lensBlur.flashHotspotY = 0.2;
    a.exposure = 0.1;  // a different request
    r.render(a);
    const auto calls = r.lensBlur->calls();
    ASSERT_EQ(calls.size(), 2u);
    // The mapping halves both coordinates here: 0.8 becomes 0.4 and 0.6 becomes 0.3. Once the
    // hotspot has both parts it is mapped as well, from 0.9 and 0.2 to 0.45 and 0.1.
    EXPECT_DOUBLE_EQ(calls[0].settings.focusX, 0.4);
    EXPECT_DOUBLE_EQ(calls[0].settings.focusY, 0.3);
    EXPECT_EQ(calls[0].settings.flashHotspotX, 0.9);
    EXPECT_EQ(calls[0].settings.flashHotspotY, std::nullopt);
    EXPECT_EQ(calls[1].settings.flashHotspotX, 0.45);
    EXPECT_EQ(calls[1].settings.flashHotspotY, 0.1);
}

TEST(EditorPreviewRender, TheDitherLookIsRenderedAgainFinerWithTheSameLensBlur) {
    RenderingEditor r;
    QSignalSpy applied(r.editor.get(), &EditorViewModel::previewImageChanged);
    QSignalSpy ditherRendering(r.editor.get(), &EditorViewModel::isDitherRenderingChanged);
    EditAdjustments a;
    a.look = PhotoLook::dither;
    a.lensBlur.amount = 0.5;
    r.editor->setAdjustments(a);
    // Taken before the request, so the measured time also includes the renders. It can only be
    // longer than the pause, which is why the check below has just a lower bound, 95 % of 400 ms.
    const auto started = std::chrono::steady_clock::now();
    r.editor->schedulePreviewRender(true);
    ASSERT_TRUE(waitUntil([&] { return applied.count() == 2; }));
    // The pause runs on a coarse timer, which may fire up to 5 % early.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 380ms);
    // The wait above ends at the second preview; settling shows that no third one follows.
    settle();
    EXPECT_EQ(applied.count(), 2);
    // isDitherRendering went true for the second render and false after it.
    ASSERT_EQ(ditherRendering.count(), 2);
    EXPECT_FALSE(r.editor->isDitherRendering());
    // The finer render keeps the lens blur of the preview (and of the export).
    const auto calls = r.lensBlur->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].workingLongSide, 1280);
    EXPECT_EQ(calls[1].sourceKey, calls[0].sourceKey);
}

TEST(EditorPreviewRender, ARequestDuringTheDitherPauseCancelsTheFinerRender) {
    RenderingEditor r;
    QSignalSpy ditherRendering(r.editor.get(), &EditorViewModel::isDitherRenderingChanged);
    EditAdjustments a;
    a.look = PhotoLook::dither;
    // Returns after the first, coarse preview, which puts the next request inside the pause before
    // the finer render.
    r.render(a);
    // Created after the first preview, so it counts only what the new request produces.
    QSignalSpy applied(r.editor.get(), &EditorViewModel::previewImageChanged);
    a.look = PhotoLook::none;
    r.editor->setAdjustments(a);
    r.editor->schedulePreviewRender(true);
    settle();
    EXPECT_EQ(applied.count(), 1);
    // The flag never changed, so the finer render did not even start; a result dropped at the end
    // would have left two changes.
    EXPECT_EQ(ditherRendering.count(), 0);
}

TEST(EditorPreviewRender, AReleasedEditorDropsItsPendingRender) {
    RenderingEditor r;
    r.editor->setAdjustments(withExposure(0.4));
    // Not immediate, so the render is still pending when the editor is released on the next line.
    r.editor->schedulePreviewRender(false);
    r.editor.reset();
    settle();  // must not touch the released model (ASan would report it)
}

}  // namespace

// Reopening an edited large photo: the count of the photo as loaded takes longer
// than the render of the edited preview, and must not replace its histogram.
TEST(EditorPreviewRender, TheHistogramIsThatOfTheNewestPictureNotOfALargePhotoStillBeingCounted) {
    // Twelve million pixels of one dark grey: slow to count, and with a histogram unlike that of
    // the gradient the fixture renders.
    QImage loaded(4000, 3000, QImage::Format_RGBA8888);
    loaded.fill(QColor(30, 30, 30));
    {
        RenderingEditor r;
        // The count has to start before the render, so that it is the older of the two and may
        // finish last.
        r.editor->refreshHistogram(loaded);
        r.render(withExposure(1.7));
        const ImageHistogram rendered = r.editor->histogram();
        settle();
        EXPECT_EQ(r.editor->histogram(), rendered) << "the loaded photo's count replaced the preview's histogram";
    }
    {
        // Set while the count runs, as a render result does: the later value stays.
        auto editor = EditorViewModel::create();
        editor->refreshHistogram(loaded);
        ImageHistogram later;
        // A single entry in bin 200, where a picture of plain grey 30 has nothing, so the two
        // histograms cannot be confused.
        later.luma[200] = 1;
        editor->setHistogram(later);
        settle();
        EXPECT_EQ(editor->histogram(), later);
    }
    {
        // Alone, the count arrives.
        auto editor = EditorViewModel::create();
        // Shows that the count does deliver when nothing newer exists; otherwise the two blocks
        // above could pass with a count that never arrives.
        editor->refreshHistogram(loaded);
        EXPECT_TRUE(waitUntil([&] { return editor->histogram() != ImageHistogram{}; }));
    }
}
