#include "RestoreRunTestSupport.h"

#include "Platform/L10n.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quill;
using namespace quill::test;

namespace {

using P = ProfileStepPayload;
using Outcome = ProfileRunOutcome;

// Takes the steps by value and moves them into the profile in the given order, each under a new
// id.
EditProfile profileOf(std::vector<P::Value> steps) {
    EditProfile profile;
    profile.name = QStringLiteral("Archive");
    for (auto& value : steps) profile.steps.push_back({QUuid::createUuid(), P{std::move(value)}});
    return profile;
}

// Runs the event loop until the coroutine ends, so the stages that come back to the main thread
// can proceed.
Outcome apply(RestoreEditor& r, const EditProfile& profile) { return QCoro::waitFor(r.editor->applyProfile(profile)); }

// Counts pixel bakes of one kind only; the entries a run adds for adjustments or other bakes do
// not disturb the number.
long countEntries(const EditorViewModel& editor, AIPixelBakeKind kind) {
    return std::ranges::count_if(editor.undoStack(), [kind](const auto& e) { return e.isPixelBake(kind); });
}

// The editor rebuilt over the same stand-ins, with `profile` as the active profile.
void makeProfileActive(RestoreEditor& r, std::optional<EditProfile> profile) {
    EditorServices services;
    services.models = r.catalog;
    services.restoreModels = r.fakes;
    // Shares ownership with r.fakes but points to it as const AIBakeModels. Both services thus
    // reach the same object, and one call log covers restores and bakes.
    services.bakeModels = std::shared_ptr<const AIBakeModels>(r.fakes, r.fakes.get());
    services.faceDetector = r.detector;
    // Holds its own copy of the profile, since the editor may ask for it long after this function
    // has returned.
    services.activeProfile = [profile] { return profile; };
    r.editor = EditorViewModel::create(services);
    // The new editor starts without a photo, and whatever was done in the old one is gone. Call
    // makeProfileActive before any bake or edit that a test relies on.
    r.load();
}

// Waits, with the main thread's events running (a run comes back to the main thread
// between its stages), until a model call waits at `gate`; if none comes, lets every
// call through so that the test ends.
bool reachedGate(PoolGate& gate) {
    if (waitUntil([&] { return gate.wasEntered(); })) return true;
    gate.release();
    return false;
}

}  // namespace

TEST(EditorProfileRun, AMissingLutFailsWithItsStatusAndKeepsThePhoto) {
    RestoreEditor r;
    QCoro::waitFor(r.editor->runColorizeBake(true));
    ASSERT_TRUE(r.editor->colorizeApplied());
    const auto pixel = r.pixel(2, 2);
    const auto entries = r.editor->undoStack().size();

    // The new id belongs to no stored LUT. The vignette after it shows whether later steps still
    // run.
    const Outcome outcome = apply(r, profileOf({P::LUT{QUuid::createUuid(), QStringLiteral("Teal")}, P::Vignette{0.5}}));

    ASSERT_EQ(outcome.kind, Outcome::Kind::failed);
    EXPECT_EQ(outcome.failure, ProfileRunFailure::lutMissing(QStringLiteral("Teal")));
    EXPECT_EQ(r.status(), QStringLiteral("profileStep.lutMissing"));
    EXPECT_EQ(r.statusArguments(), QStringList{QStringLiteral("Teal")});
    // The failed run still adds one undo entry, although the colorize bake, the pixel and the
    // vignette are as they were before it.
    EXPECT_EQ(r.editor->undoStack().size(), entries + 1);
    EXPECT_TRUE(r.editor->colorizeApplied());
    EXPECT_EQ(r.pixel(2, 2), pixel);
    EXPECT_EQ(r.editor->adjustments().vignette, 0.0);
}

TEST(EditorProfileRun, TheRunStartsAgainFromTheImportedPixels) {
    RestoreEditor r;
    // Two different bakes come first, so the checks below show that the run drops both and not
    // only the latest.
    QCoro::waitFor(r.editor->runColorizeBake(true));
    QCoro::waitFor(r.editor->removeBackground());
    ASSERT_TRUE(r.editor->colorizeApplied() && r.editor->backgroundRemoved());

    // Steps this run leaves to the export or does not act on change nothing else.
    EXPECT_EQ(apply(r, profileOf({P::Vignette{0.4}, P::BakeDeblur{}, P::DustScratch{}})).kind,
              Outcome::Kind::succeeded);

    EXPECT_FALSE(r.editor->colorizeApplied());
    EXPECT_FALSE(r.editor->backgroundRemoved());
    EXPECT_EQ(r.editor->superResScale(), 1);
    EXPECT_EQ(r.editor->adjustments().vignette, 0.4);
    // The pixel is the photo's own colour again: the bakes were undone in the image and not just
    // in their flags.
    EXPECT_EQ(r.pixel(2, 2), RestoreEditor::kPhoto);
}

TEST(EditorProfileRun, ADenoiseOnItsOwnIsOneRestoreEntryAtScaleOne) {
    RestoreEditor r;
    // Face model and 4× scale are chosen in the editor but not in the profile. The applied
    // configuration below must show neither: scale 1, deblur off, faces protected.
    r.editor->setFaceMode(RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan14));
    r.editor->setRestoreScaleChoice(4);

    EXPECT_EQ(apply(r, profileOf({P::BakeDenoise{}})).kind, Outcome::Kind::succeeded);

    EXPECT_EQ(countEntries(*r.editor, AIPixelBakeKind::restore), 1);
    EXPECT_EQ(r.pixel(2, 2), (std::array<int, 4>{255, 255, 255, 255}));
    const auto configuration = r.editor->appliedRestoreConfiguration();
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->scale, 1);
    EXPECT_EQ(configuration->deblurMode, RestoreDeblurMode::off);
    EXPECT_EQ(configuration->faceMode, RestoreFaceMode::protect());
}

TEST(EditorProfileRun, AFaceRestoreRunsTheRestoreWithTheNeuralDenoiseAndTheScale) {
    RestoreEditor r;
    EXPECT_EQ(apply(r, profileOf({P::BakeDenoise{}, P::FaceRestore{FaceRestoreModelID::gfpgan14, 1}})).kind,
              Outcome::Kind::succeeded);
    // The scale in the step becomes the editor's own scale choice, and at 1 the working image
    // keeps its size.
    EXPECT_EQ(r.editor->restoreScaleChoice(), 1);
    EXPECT_EQ(r.workingSize(), QSize(RestoreEditor::kWidth, RestoreEditor::kHeight));
    // Two steps, one entry: the denoise runs as part of the restore, so a single undo covers both.
    EXPECT_EQ(countEntries(*r.editor, AIPixelBakeKind::restore), 1);
    const auto calls = r.fakes->calls();
    EXPECT_EQ(std::ranges::count(calls, "denoise(neural)"), 1);
    // The face pass is logged under one of two names, depending on whether faces were handed in or
    // searched for. The sum accepts either but requires exactly one pass.
    EXPECT_EQ(std::ranges::count(calls, "faces(given)") + std::ranges::count(calls, "faces(found)"), 1);
}

// A step that was refused or failed is a failure carrying the status text it showed;
// what ran before it stays.
TEST(EditorProfileRun, ARefusedOrFailedStepIsAFailureWithItsStatus) {
    struct Case {
        const char* name;
        // Runs on a new editor just before the profile, so one case cannot affect the next.
        std::function<void(RestoreEditor&)> setUp;
        std::vector<P::Value> steps;
        QString status;
    };
    // A vignette of 0.3 leads each profile as the marker for work done before the failure. In the
    // third case the deblur mode comes from the editor, not from a step, and still makes the
    // restore fail.
    const std::vector<Case> cases{
        {"denoise model missing", [](RestoreEditor& r) { r.fakes->neuralDenoiseModel = false; },
         {P::Vignette{0.3}, P::BakeDenoise{}}, "restore.denoiseUnavailable"},
        {"denoise failed", [](RestoreEditor& r) { r.fakes->denoiseFails = true; },
         {P::Vignette{0.3}, P::BakeDenoise{}}, "status.surfaceCleanFailed"},
        {"restore refused", [](RestoreEditor& r) { r.editor->setDeblurMode(RestoreDeblurMode::reds); },
         {P::Vignette{0.3}, P::FaceRestore{}}, "restore.deblurUnavailable"},
        {"face model missing", [](RestoreEditor& r) { r.catalog->faceModels.clear(); },
         {P::Vignette{0.3}, P::BakeDenoise{}, P::FaceRestore{}}, "status.facesFailed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreEditor r;
        c.setUp(r);
        const Outcome outcome = apply(r, profileOf(c.steps));
        ASSERT_EQ(outcome.kind, Outcome::Kind::failed);
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind, ProfileRunFailure::Kind::stepFailed);
        EXPECT_EQ(r.status(), c.status);
        // The message in the outcome is the very text on display, so a caller can report it
        // without consulting the editor.
        EXPECT_EQ(outcome.failure->message(), r.editor->statusMessage()->text());
        EXPECT_EQ(r.editor->adjustments().vignette, 0.3);
        // Holds in the last case too, where a denoise precedes the face step: a restore that fails
        // leaves no part of itself behind.
        EXPECT_EQ(countEntries(*r.editor, AIPixelBakeKind::restore), 0);
    }
}

TEST(EditorProfileRun, AMissingColorizeModelFailsAfterTheEarlierSteps) {
    RestoreEditor r;
    r.fakes->colorizeModel = false;
    // Colorize stands first, yet the denoise and the vignette take effect. The missing model makes
    // the outcome a failure without stopping the other steps.
    const Outcome outcome = apply(r, profileOf({P::Colorize{}, P::BakeDenoise{}, P::Vignette{0.2}}));
    EXPECT_EQ(outcome, Outcome::failed(ProfileRunFailure::colorizeUnavailable()));
    EXPECT_EQ(r.status(), QStringLiteral("colorize.unavailable"));
    EXPECT_EQ(r.editor->adjustments().vignette, 0.2);
    EXPECT_EQ(countEntries(*r.editor, AIPixelBakeKind::restore), 1);
    EXPECT_FALSE(r.editor->colorizeApplied());
}

TEST(EditorProfileRun, APhotoSwitchDuringTheRestoreEndsTheRunSilently) {
    RestoreEditor r;
    // Held before the run starts, since the coroutine begins as soon as applyProfile is called.
    r.fakes->upscaleGate.hold();
    auto run = r.editor->applyProfile(profileOf({P::FaceRestore{FaceRestoreModelID::gfpgan14, 2}}));
    ASSERT_TRUE(reachedGate(r.fakes->upscaleGate));
    r.load();
    // A marker status: if the abandoned run still reported anything, it would overwrite this key
    // and the check below would fail.
    r.editor->setStatusMessage(StatusMessage("status.test"));
    r.fakes->upscaleGate.release();

    EXPECT_EQ(QCoro::waitFor(std::move(run)).kind, Outcome::Kind::cancelled);
    EXPECT_EQ(r.status(), QStringLiteral("status.test"));
    // The step asked for 2×, so a late result written into the new photo would show as a doubled
    // size.
    EXPECT_EQ(r.workingSize(), QSize(RestoreEditor::kWidth, RestoreEditor::kHeight));
    EXPECT_EQ(countEntries(*r.editor, AIPixelBakeKind::restore), 0);
}

TEST(EditorProfileRun, ASecondApplicationCancelsTheFirst) {
    RestoreEditor r;
    makeProfileActive(r, profileOf({P::BakeDenoise{}}));
    r.fakes->denoiseGate.hold();
    r.editor->applyProfileAdjustments();
    // Fetched now, because the second call replaces the task that the editor returns.
    const TaskHandle first = r.editor->profileAdjustmentsTask();
    ASSERT_TRUE(reachedGate(r.fakes->denoiseGate));
    r.editor->applyProfileAdjustments();
    // Cancelled at once, while its model call is still held at the gate; the run does not have to
    // reach its next stage first.
    EXPECT_TRUE(first.isCancelled());
    r.fakes->denoiseGate.release();
    waitUntil([&] { return first.isFinished() && r.editor->profileAdjustmentsTask().isFinished(); });

    EXPECT_EQ(r.status(), QStringLiteral("status.profileApplied"));
    EXPECT_EQ(countEntries(*r.editor, AIPixelBakeKind::restore), 1);
    // Both runs called the denoise model, but only one restore entry exists: the first result was
    // discarded when it came back.
    EXPECT_EQ(std::ranges::count(r.fakes->calls(), "denoise(neural)"), 2);
}

TEST(EditorProfileRun, WithoutAnActiveProfileThePhotoReturnsToManualEditing) {
    RestoreEditor r;
    makeProfileActive(r, std::nullopt);
    // Bake and exposure edit come after the rebuild, so there is something of each kind to clear.
    QCoro::waitFor(r.editor->runColorizeBake(true));
    EditAdjustments changed = r.editor->adjustments();
    changed.exposure = 0.7;
    r.editor->setAdjustments(changed);

    r.editor->applyProfileAdjustments();

    EXPECT_EQ(r.status(), QStringLiteral("status.noProfileManual"));
    EXPECT_EQ(r.editor->adjustments(), EditAdjustments::defaultValue());
    EXPECT_FALSE(r.editor->colorizeApplied());
}

// The profile task a batch-style open starts: a success shows the profile-applied
// message and leaves the photo clean; a failure keeps the status text it showed.
TEST(EditorProfileRun, TheProfileTaskOfAnOpenReportsItsOutcome) {
    struct Case {
        const char* name;
        std::vector<P::Value> steps;
        QString status;
        long restoreEntries;
    };
    const std::vector<Case> cases{
        {"faces restored at 1x", {P::FaceRestore{FaceRestoreModelID::gfpgan14, 1}}, "status.profileApplied", 1},
        {"LUT missing", {P::LUT{QUuid::createUuid(), QStringLiteral("Teal")}, P::FaceRestore{}},
         "profileStep.lutMissing", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreEditor r;
        makeProfileActive(r, profileOf(c.steps));
        EditorViewModel::LoadRequest request;
        request.image = QImage(RestoreEditor::kWidth, RestoreEditor::kHeight, QImage::Format_RGBA8888);
        request.image.fill(QColor(RestoreEditor::kPhoto[0], RestoreEditor::kPhoto[1], RestoreEditor::kPhoto[2]));
        request.applyActiveProfile = true;
        r.editor->loadImage(request);
        // Waits for the profile task and not just the load, because the status and the restore
        // entry appear only once it has ended.
        ASSERT_TRUE(waitUntil([&] { return r.editor->profileTask().isFinished(); }));

        EXPECT_EQ(r.status(), c.status);
        EXPECT_EQ(r.workingSize(), QSize(RestoreEditor::kWidth, RestoreEditor::kHeight));
        EXPECT_EQ(countEntries(*r.editor, AIPixelBakeKind::restore), c.restoreEntries);
        // True even with a restore entry on the undo stack: changes made by the profile of an open
        // do not count as unsaved work.
        EXPECT_FALSE(r.editor->hasUnsavedChanges());
    }
}
