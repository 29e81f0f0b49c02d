/*
 * Checks how the editor finds faces, keeps their on/off switches and turns them into regions for
 * restoration. A fake detector supplies rectangles, fails or holds on request; refresh runs
 * refreshFaceCount to its end, and the tests then read the face list, count, extent and pending
 * switches from the editor. Switches survive a new detection by rectangle overlap, and a failed
 * detection by being stored as fractions of the image. The later tests ask restoreFaceRegions
 * which faces a mode keeps, and paste restored crops back onto an image.
 */
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Restoration/FaceRestoreService.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quill;
using namespace quill::test;

namespace {

struct FaceEditor {
    std::shared_ptr<FakeFaceDetector> detector = std::make_shared<FakeFaceDetector>();
    std::shared_ptr<EditorViewModel> editor;

    FaceEditor() {
        EditorServices services;
        services.faceDetector = detector;
        editor = EditorViewModel::create(services);
    }
    // Runs a face count to its end, with `meanwhile` done while the detector runs.
    void refresh(const std::function<void(TaskHandle&)>& meanwhile = {}) {
        // Holds the editor only until the count has started, as the face-count task does.
        TaskHandle task = TaskHandle::start(
            [weak = std::weak_ptr<EditorViewModel>(editor)](CancellationToken token) -> QCoro::Task<> {
                auto model = weak.lock();
                if (!model) co_return;
                auto counting = model->refreshFaceCount(token);
                // The count has started, so the strong reference goes before the wait. If it were
                // kept across the co_await, resetting the fixture's editor could not destroy it
                // while the detector runs.
                model.reset();
                co_await std::move(counting);
            });
        // Runs before the wait, so a callback used with a held detector has to release it itself,
        // or the task cannot finish.
        if (meanwhile) meanwhile(task);
        ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    }
    void openImage(double width, double height) { editor->setImportedFullCI(imageOfSize(width, height)); }
    std::vector<bool> switches() const {
        std::vector<bool> out;
        for (const auto& face : editor->detectedFaces()) out.push_back(face.isEnabled);
        return out;
    }
};

// Each call makes a new random id, so two faces with equal rectangles are still told apart.
SelectableFace face(double x, double y, double w, double h, bool enabled = true) {
    return {QUuid::createUuid(), QRectF(x, y, w, h), enabled};
}

void expectRects(const std::vector<Rect>& actual, const std::vector<Rect>& expected) {
    // Guards the indexing below. In a void helper a failed ASSERT leaves only the helper, and the
    // calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9) << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9) << i;
        EXPECT_NEAR(actual[i].width, expected[i].width, 1e-9) << i;
        EXPECT_NEAR(actual[i].height, expected[i].height, 1e-9) << i;
    }
}

TEST(EditorFaceCount, WithoutAnImageTheListIsEmptyAndTheExtentZero) {
    FaceEditor f;
    // Stale values are set first, so the checks prove that the refresh clears them rather than
    // finding them empty.
    f.editor->setDetectedFaces({face(1, 1, 10, 10)});
    f.editor->setFaceCount(1);
    f.editor->setFaceDetectionExtent(QRectF(0, 0, 50, 50));
    f.refresh();
    EXPECT_TRUE(f.editor->detectedFaces().empty());
    EXPECT_EQ(f.editor->faceCount(), 0);
    EXPECT_EQ(f.editor->faceDetectionExtent(), QRectF());
    EXPECT_EQ(f.detector->calls(), 0);
}

TEST(EditorFaceCount, DetectsOnTheImportedImageAndRescalesOntoTheUpscaledOne) {
    FaceEditor f;
    f.openImage(100, 80);
    f.editor->setFullCIImage(imageOfSize(200, 160));  // after a 2x upscale
    f.editor->setPreviewCIImage(imageOfSize(200, 160));
    f.detector->answer({{10, 20, 16, 12}, {60, 40, 20, 20}});
    f.refresh();
    EXPECT_EQ(f.detector->lastExtent(), (Rect{0, 0, 100, 80}));
    EXPECT_EQ(f.editor->faceDetectionExtent(), QRectF(0, 0, 100, 80));
    EXPECT_EQ(f.editor->faceCount(), 2);
    // The factor is 200 / 100 = 2 on both axes, so (10, 20, 16, 12) becomes (20, 40, 32, 24).
    expectRects(*f.editor->faceBoxes(true, {0, 0, 200, 160}), {{20, 40, 32, 24}, {120, 80, 40, 40}});
}

TEST(EditorFaceCount, SidecarSwitchesApplyOnceThenCarryOverByOverlap) {
    FaceEditor f;
    f.openImage(100, 100);
    // The stored rectangle (10, 10, 20, 20) meets the first face with an IoU of 0.5.
    f.editor->setPendingDisabledFaces(std::vector<SidecarDisabledFace>{{0.1, 0.1, 0.2, 0.2}});
    // The stored fractions times 100 give (10, 10, 20, 20). It shares 400 square pixels with the
    // first face, and the union is 400 + 800 - 400 = 800, so an overlap of exactly 0.5 still
    // counts as a match. The other two faces don't touch it.
    f.detector->answer({{10, 10, 20, 40}, {50, 50, 20, 20}, {70, 10, 20, 20}});
    f.refresh();
    EXPECT_EQ(f.switches(), (std::vector<bool>{false, true, true}));
    // Once applied, the stored switches are gone; from here on the face list itself carries them.
    EXPECT_FALSE(f.editor->pendingDisabledFaces());
    EXPECT_EQ(f.editor->faceCount(), 3);
    const QUuid first = f.editor->detectedFaces()[0].id;

    // The first face moves by one pixel: 760 shared of 840 in the union, about 0.9, so it is taken
    // for the same face and keeps both its switch and its id.
    f.detector->answer({{11, 10, 20, 40}, {50, 50, 20, 20}, {70, 10, 20, 20}});
    f.refresh();
    EXPECT_EQ(f.switches(), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(f.editor->detectedFaces()[0].id, first);
}

TEST(EditorFaceCount, AResultAfterAPhotoSwitchOrACancelIsDropped) {
    const std::vector<std::pair<const char*, std::function<void(FaceEditor&, TaskHandle&)>>> interruptions = {
        {"photo switch", [](FaceEditor& f, TaskHandle&) { f.editor->setLoadSession(QUuid::createUuid()); }},
        {"cancel", [](FaceEditor&, TaskHandle& task) { task.cancel(); }},
        {"editor closed", [](FaceEditor& f, TaskHandle&) { f.editor.reset(); }},
    };
    for (const auto& [name, interrupt] : interruptions) {
        FaceEditor f;
        f.openImage(100, 100);
        // The answer contains a face, so a result wrongly accepted would show up in the list.
        f.detector->answer({{10, 10, 20, 20}});
        f.detector->hold();
        // A weak pointer lets the checks below reach the editor without keeping it alive in the
        // "editor closed" case.
        std::weak_ptr<EditorViewModel> weak = f.editor;
        f.refresh([&](TaskHandle& task) {
            // The interruption must come before the release, or the result could arrive first and
            // be accepted rightly.
            interrupt(f, task);
            f.detector->release();
        });
        // Shows that the detection did run, so the empty list comes from dropping its result.
        EXPECT_EQ(f.detector->calls(), 1) << name;
        if (auto editor = weak.lock()) {
            EXPECT_TRUE(editor->detectedFaces().empty()) << name;
            EXPECT_EQ(editor->faceCount(), 0) << name;
        }
    }
}

TEST(EditorFaceCount, AFailedDetectionEmptiesTheListButKeepsTheSwitchedOffFaces) {
    FaceEditor f;
    f.openImage(100, 100);
    f.detector->answer({{10, 10, 20, 20}, {60, 60, 20, 20}});
    f.refresh();
    f.editor->toggleDetectedFace(f.editor->detectedFaces()[1].id);

    f.detector->fail();
    f.refresh();
    EXPECT_TRUE(f.editor->detectedFaces().empty());
    EXPECT_EQ(f.editor->faceCount(), 0);
    EXPECT_EQ(f.editor->faceDetectionExtent(), QRectF(0, 0, 100, 100));  // kept
    // The switched-off face (60, 60, 20, 20) as fractions of the 100 × 100 image.
    const std::vector<SidecarDisabledFace> disabled{{0.6, 0.6, 0.2, 0.2}};
    EXPECT_EQ(f.editor->pendingDisabledFaces(), disabled);
    EXPECT_EQ(f.editor->currentRestoreConfiguration().disabledFaces, disabled);  // what a restore and a save use

    f.detector->fail();  // a second failure keeps them too
    f.refresh();
    // At the second failure the face list is already empty, so rebuilding the stored switches from
    // it would lose them.
    EXPECT_EQ(f.editor->pendingDisabledFaces(), disabled);

    f.detector->answer({{10, 10, 20, 20}, {60, 60, 20, 20}});
    f.refresh();
    // The switch returns by overlap, the same way as one read from a sidecar, and the store is
    // then cleared.
    EXPECT_EQ(f.switches(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(f.editor->pendingDisabledFaces());
}

TEST(EditorFaceCount, AFailureWithoutSwitchedOffFacesStashesNothing) {
    FaceEditor f;
    f.openImage(100, 100);
    f.detector->answer({{10, 10, 20, 20}});
    f.refresh();
    f.detector->fail();
    f.refresh();
    // Expects no value at all; an optional holding an empty list would fail here.
    EXPECT_FALSE(f.editor->pendingDisabledFaces());
}

TEST(EditorFaceSelection, TogglingFlipsOneFaceAndAnUnknownIdNotifiesNothing) {
    FaceEditor f;
    f.editor->setDetectedFaces({face(0, 0, 10, 10), face(20, 0, 10, 10)});
    // Created after the list is set, so that change isn't counted.
    QSignalSpy spy(f.editor.get(), &EditorViewModel::detectedFacesChanged);
    f.editor->toggleDetectedFace(QUuid::createUuid());
    EXPECT_EQ(spy.count(), 0);
    f.editor->toggleDetectedFace(f.editor->detectedFaces()[1].id);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(f.switches(), (std::vector<bool>{true, false}));
    EXPECT_EQ(f.editor->enabledFaceCount(), 1);
}

TEST(EditorFaceSelection, FaceBoxesNeedFacesAndADetectionExtent) {
    FaceEditor f;
    EXPECT_FALSE(f.editor->faceBoxes(true, {0, 0, 100, 100}));
    f.editor->setDetectedFaces({face(0, 0, 10, 10), face(20, 0, 10, 10, false)});
    EXPECT_FALSE(f.editor->faceBoxes(true, {0, 0, 100, 100}));  // no extent yet
    f.editor->setFaceDetectionExtent(QRectF(0, 0, 1, 1));
    // An extent of one by one is treated like a missing one.
    EXPECT_FALSE(f.editor->faceBoxes(true, {0, 0, 100, 100}));
    f.editor->setFaceDetectionExtent(QRectF(0, 0, 50, 50));
    // With false, switched-off faces are left out. The remaining box doubles, from an extent of 50
    // to a target of 100.
    expectRects(*f.editor->faceBoxes(false, {0, 0, 100, 100}), {{0, 0, 20, 20}});
    expectRects(*f.editor->faceBoxes(true, {0, 0, 50, 50}), {{0, 0, 10, 10}, {20, 0, 10, 10}});
}

std::vector<Rect> regions(FaceEditor& f, RestoreFaceMode mode, bool enabledOnly,
                          std::optional<std::vector<SelectableFace>> given = std::nullopt) {
    std::vector<Rect> out;
    // A flag of its own is needed because an empty list of regions is a valid answer.
    bool done = false;
    auto editor = f.editor;
    // The result, the flag and the arguments are captured by reference, so the task has to end
    // before this function returns. The editor is held by value.
    TaskHandle task = TaskHandle::start([&, editor](CancellationToken) -> QCoro::Task<> {
        out = co_await editor->restoreFaceRegions(imageOfSize(100, 100), enabledOnly, mode, given);
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return out;
}

TEST(EditorFaceRegions, TheFaceModeDecidesWhichFacesAreKept) {
    const auto gfpgan = RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan14);
    FaceEditor f;
    f.editor->setDetectedFaces({face(0, 0, 10, 10), face(20, 0, 10, 10, false)});
    // Equal to the size of the image that regions() passes, so the boxes come back unscaled.
    f.editor->setFaceDetectionExtent(QRectF(0, 0, 100, 100));
    const std::vector<Rect> both{{0, 0, 10, 10}, {20, 0, 10, 10}};
    expectRects(regions(f, RestoreFaceMode::off(), false), {});
    // Protecting ignores the switches: the switched-off face is kept although only enabled ones
    // were asked for.
    expectRects(regions(f, RestoreFaceMode::protect(), true), both);
    expectRects(regions(f, gfpgan, true), {{0, 0, 10, 10}});
    expectRects(regions(f, gfpgan, false), both);
    // Given faces are used instead of the list.
    expectRects(regions(f, gfpgan, true, std::vector{face(5, 5, 8, 8), face(50, 50, 8, 8, false)}), {{5, 5, 8, 8}});
    f.editor->setDetectedFaces({face(0, 0, 10, 10, false)});
    // A list whose faces are all off differs from having no list: only the latter leads to a
    // search of the image.
    expectRects(regions(f, gfpgan, true), {});  // all switched off: none, and no detection
    EXPECT_EQ(f.detector->calls(), 0);
}

TEST(EditorFaceRegions, WithoutAFaceListTheImageIsSearchedAndAFailureGivesNone) {
    const auto gfpgan = RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan14);
    FaceEditor f;
    f.detector->answer({{10, 10, 20, 20}, {60, 60, 20, 20}});
    expectRects(regions(f, gfpgan, true), {{10, 10, 20, 20}, {60, 60, 20, 20}});
    // Switches kept from a sidecar (or a failed detection) still leave their faces out.
    f.editor->setPendingDisabledFaces(std::vector<SidecarDisabledFace>{{0.6, 0.6, 0.2, 0.2}});
    // The stored fractions cover the second detected face, which drops out here; protect mode
    // below still returns it.
    expectRects(regions(f, gfpgan, true), {{10, 10, 20, 20}});
    expectRects(regions(f, RestoreFaceMode::protect(), true), {{10, 10, 20, 20}, {60, 60, 20, 20}});
    // One search for each of the three calls above, so a region search does not fill the face list
    // for the next one.
    EXPECT_EQ(f.detector->calls(), 3);
    f.detector->fail();
    expectRects(regions(f, gfpgan, true), {});
}

TEST(EditorFacePaste, PastesTheCropsOffTheMainThread) {
    const Image base = Image::constantSRGBColor(0.2, 0.2, 0.2).cropped({0, 0, 64, 64});
    const Image red = Image::constantSRGBColor(1, 0, 0).cropped({8, 8, 16, 16});
    std::vector<RestoredFaceCrop> crops{RestoredFaceCrop{red, Rect{8, 8, 16, 16}}};
    std::optional<Image> pasted;
    TaskHandle task = TaskHandle::start([&](CancellationToken) -> QCoro::Task<> {
        auto pasting = EditorViewModel::compositeFacesDetached(crops, base, 2.0);
        pasted = co_await std::move(pasting);
    });
    ASSERT_TRUE(waitUntil([&] { return pasted.has_value(); }));
    // At scale 2.0 the crop's rectangle (8, 8, 16, 16) doubles to (16, 16, 32, 32). That lies
    // inside the base, so the extent must not grow.
    EXPECT_EQ(pasted->extent(), (Rect{0, 0, 64, 64}));
    EXPECT_FALSE(pasted->isSameAs(base));  // the crop was placed on (16, 16, 32, 32)
}

}  // namespace
