/*
 * Runs whole restores against fake engines and checks what they decide, report and leave behind. A
 * request carries a trigger and perhaps a denoise; together with the panel's settings and the
 * previously applied ones it decides the configuration. The run is refused if there is nothing to
 * do or a model is missing, and otherwise passes through its stages and commits pixels, flags, a
 * disk cache entry and one undo entry. Failed, cancelled and stale runs must leave the image and
 * the undo stack alone. Gates in the fakes hold a stage open so that a test can step in.
 */
#include "RestoreRunTestSupport.h"

#include "Inpainting/AIBakeDiskCache.h"
#include "Platform/L10n.h"
#include "Restoration/FaceCompositing.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quill;
using namespace quill::test;

namespace {

using Trigger = RestoreRunTrigger;

void enableFaces(EditorViewModel& editor) {
    editor.setFaceMode(RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan14));
    editor.setSelectedFaceModel(FaceRestoreModelID::gfpgan14);
}

}  // namespace

// A refusal comes before anything is started: no engine call, no progress and not even a short
// flicker of the processing flag, which is why its changes are counted and not just its final
// value read. A usable denoise does not rescue a run whose face model is missing; the request is
// refused as a whole.
TEST(EditorRestoreRun, RefusalsChangeNothingButTheStatus) {
    struct Case {
        const char* name;
        std::function<void(RestoreEditor&)> setUp;
        RestoreRunRequest request;
        QString status;
    };
    // The deblur row clears nothing in the catalogue: with gopro the same request commits further
    // down, so it is the reds mode that finds no model here.
    const std::vector<Case> cases{
        {"nothing selected", [](RestoreEditor&) {}, restoreRequest(Trigger::savedSettings),
         "status.restoreNothingSelected"},
        {"faces on, every face switched off",
         [](RestoreEditor& r) {
             enableFaces(*r.editor);
             // One toggle is enough, as the fixture's list holds a single enabled face. Without
             // one, the gfpgan mode counts as nothing selected.
             r.editor->toggleDetectedFace(r.editor->detectedFaces().front().id);
         },
         restoreRequest(Trigger::savedSettings), "status.restoreNothingSelected"},
        {"neural denoise model missing", [](RestoreEditor& r) { r.catalog->neuralDenoiseModel = false; },
         restoreRequest(Trigger::denoiseChanged, DenoiseBakeMethod::neural, 10), "restore.denoiseUnavailable"},
        {"deblur model missing", [](RestoreEditor& r) { r.editor->setDeblurMode(RestoreDeblurMode::reds); },
         restoreRequest(Trigger::savedSettings, DenoiseBakeMethod::wavelet, 3), "restore.deblurUnavailable"},
        {"face model missing",
         [](RestoreEditor& r) {
             enableFaces(*r.editor);
             r.catalog->faceModels.clear();
         },
         restoreRequest(Trigger::denoiseChanged, DenoiseBakeMethod::neural, 10), "status.facesFailed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreEditor r;
        c.setUp(r);
        const Image before = *r.editor->fullCIImage();
        int processingChanges = 0;
        QObject::connect(r.editor.get(), &EditorViewModel::isProcessingChanged, [&] { ++processingChanges; });
        EXPECT_EQ(r.run(c.request), RestoreRunOutcome::refused);
        EXPECT_EQ(r.status(), c.status);
        EXPECT_EQ(processingChanges, 0);
        EXPECT_FALSE(r.editor->restoreProgress());
        EXPECT_TRUE(r.editor->fullCIImage()->isSameAs(before));
        EXPECT_TRUE(r.editor->undoStack().empty());
        EXPECT_TRUE(r.fakes->calls().empty());
    }
}

TEST(EditorRestoreRun, ADenoiseBelowStrengthOneIsNoStageAndNeedsNoModel) {
    RestoreEditor r;
    // Strength 0.5 drops the denoise stage, so its missing model does not matter; at strength 10
    // the same gap refuses the run, as in the table above.
    r.catalog->neuralDenoiseModel = false;
    r.editor->setRestoreScaleChoice(2);
    EXPECT_EQ(r.run(restoreRequest(Trigger::denoiseChanged, DenoiseBakeMethod::neural, 0.5)),
              RestoreRunOutcome::committed);
    EXPECT_EQ(r.fakes->calls(), std::vector<std::string>{"upscale"});
    EXPECT_FALSE(r.editor->denoiseBakeApplied());
}

// The scale of the run and the applied configuration it records, by trigger.
TEST(EditorRestoreRun, TheTriggerDecidesTheConfiguration) {
    struct Case {
        const char* name;
        Trigger trigger;
        int scaleChoice;
        bool replay;
        int expectedScale;
        RestoreFaceMode::Kind expectedFaces;
        RestoreDeblurMode expectedDeblur;
    };
    using Faces = RestoreFaceMode::Kind;
    const auto off = RestoreDeblurMode::off;
    // In a button run the panel's choice counts if it is 2 or 4, while 3 and 8 fall back to ×1. A
    // replay takes scale and deblur from the applied configuration, so the choice of 4 still gives
    // ×2. Removing the wavelet keeps the applied faces and scale; removing the restore goes back
    // to ×1 with the faces protected.
    const std::vector<Case> cases{
        {"button, 4", Trigger::savedSettings, 4, false, 4, Faces::gfpgan, off},
        {"button, 2", Trigger::denoiseChanged, 2, false, 2, Faces::gfpgan, off},
        {"button, 3", Trigger::savedSettings, 3, false, 1, Faces::gfpgan, off},
        {"button, 8", Trigger::denoiseChanged, 8, false, 1, Faces::gfpgan, off},
        {"replay of the applied settings", Trigger::savedSettings, 4, true, 2, Faces::gfpgan,
         RestoreDeblurMode::gopro},
        {"wavelet removed keeps faces and scale", Trigger::waveletRemoved, 4, false, 2, Faces::gfpgan, off},
        {"after a removed restore", Trigger::restoreRemoved, 4, false, 1, Faces::protect, off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreEditor r;
        enableFaces(*r.editor);
        // What an earlier run applied: faces restored, ×2, deblurred.
        RestoreConfiguration applied = r.editor->currentRestoreConfiguration();
        applied.scale = 2;
        applied.deblurMode = RestoreDeblurMode::gopro;
        r.editor->setAppliedRestoreConfiguration(applied);
        // Scale and face flag have to agree with the applied configuration, as they would after a
        // real run. The flag for a baked deblur stays off, so a re-run drops the gopro set above.
        r.editor->setSuperResScale(2);
        r.editor->setFaceRestoreApplied(true);
        r.editor->setRestoreScaleChoice(c.scaleChoice);
        RestoreRunRequest request = restoreRequest(c.trigger, DenoiseBakeMethod::wavelet, 3);
        request.replay = c.replay;
        EXPECT_EQ(r.run(request), RestoreRunOutcome::committed);
        EXPECT_EQ(r.editor->superResScale(), c.expectedScale);
        EXPECT_EQ(r.workingSize(), QSize(RestoreEditor::kWidth * c.expectedScale,
                                         RestoreEditor::kHeight * c.expectedScale));
        ASSERT_TRUE(r.editor->appliedRestoreConfiguration());
        EXPECT_EQ(r.editor->appliedRestoreConfiguration()->scale, c.expectedScale);
        EXPECT_EQ(r.editor->appliedRestoreConfiguration()->faceMode.kind(), c.expectedFaces);
        // The panel's deblur is off; the replay deblurs as applied; a re-run only
        // keeps a deblur that is baked (none is here).
        EXPECT_EQ(r.editor->appliedRestoreConfiguration()->deblurMode, c.expectedDeblur);
    }
}

TEST(EditorRestoreRun, ProgressRisesThroughTheWeightedStages) {
    RestoreEditor r;
    r.editor->setDeblurMode(RestoreDeblurMode::gopro);
    r.editor->setRestoreScaleChoice(2);
    std::vector<double> seen;
    QObject::connect(r.editor.get(), &EditorViewModel::restoreProgressChanged, [&] {
        // The value is empty once the run closes; that signal is skipped, so the list ends with
        // the 1.0 before it.
        if (r.editor->restoreProgress()) seen.push_back(*r.editor->restoreProgress());
    });
    EXPECT_EQ(r.run(restoreRequest(Trigger::savedSettings, DenoiseBakeMethod::wavelet, 3)),
              RestoreRunOutcome::committed);
    const auto reached = [&](double value) {
        return std::ranges::any_of(seen, [value](double v) { return std::abs(v - value) < 0.001; });
    };
    // Stage weights are divided by the sum of those that take part. Denoise 0.12, deblur 0.14 and
    // 0.5 for the rest make 0.76, so the bar stands at 0.12 / 0.76 ≈ 0.158 after the denoise and
    // at 0.26 / 0.76 ≈ 0.342 after the deblur.
    EXPECT_TRUE(reached(0.12 / 0.76));
    EXPECT_TRUE(reached(0.26 / 0.76));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 1.0);
    EXPECT_TRUE(std::ranges::is_sorted(seen));
    EXPECT_FALSE(r.editor->restoreProgress());  // closed at the end
    EXPECT_FALSE(r.editor->isProcessing());
    EXPECT_EQ(r.status(), "status.upscaled");
    EXPECT_EQ(r.statusArguments(), (QStringList{"2", r.editor->srEngineLabel()}));
    EXPECT_EQ(r.fakes->calls(), (std::vector<std::string>{"denoise(wavelet)", "deblur", "upscale"}));
}

TEST(EditorRestoreRun, ARunWithoutWeightedStagesGoesBackToTheImportedPixels) {
    RestoreEditor r;
    std::vector<double> seen;
    QObject::connect(r.editor.get(), &EditorViewModel::restoreProgressChanged, [&] {
        if (r.editor->restoreProgress()) seen.push_back(*r.editor->restoreProgress());
    });
    // With no denoise, scale or faces applied there is no stage left, but unlike a button run with
    // nothing selected this one is committed, because going back to the imported pixels is itself
    // the result. The bar goes straight from 0 to 1.
    EXPECT_EQ(r.run(restoreRequest(Trigger::waveletRemoved)), RestoreRunOutcome::committed);
    EXPECT_EQ(seen, (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(r.status(), "status.reset");
    EXPECT_TRUE(r.fakes->calls().empty());
}

// The completion status and engine labels of each way a run can commit or fail.
TEST(EditorRestoreRun, CompletionStatusAndLabels) {
    L10n::setTableForTesting({{"engine.esrganPercent", "ESRGAN %1 %"},
                              {"engine.realESRGAN", "Real-ESRGAN"},
                              {"engine.lanczos", "Lanczos"}});
    struct Case {
        const char* name;
        std::function<void(RestoreEditor&)> setUp;
        RestoreRunRequest request;
        RestoreRunOutcome outcome;
        QString status;
        // An empty list is a real expectation: the status must then have no arguments.
        QStringList arguments;  // "*" skips the check
        QString upscaleLabel;   // empty skips the check
    };
    const auto upscale = [](double blend) {
        return [blend](RestoreEditor& r) {
            r.editor->setRestoreScaleChoice(2);
            r.editor->setEsrganBlend(blend);
        };
    };
    const auto facesAt = [](int scale, bool crops) {
        return [scale, crops](RestoreEditor& r) {
            enableFaces(*r.editor);
            r.editor->setRestoreScaleChoice(scale);
            r.fakes->facesWithoutCrops = !crops;
        };
    };
    const auto settings = restoreRequest(Trigger::savedSettings);
    const auto neural = restoreRequest(Trigger::denoiseChanged, DenoiseBakeMethod::neural, 10);
    // Where a stage falls short, the trigger decides. A settings run without face crops or with a
    // failed deblur commits what it has, while after a denoise change either one fails the whole
    // run, as a failed neural denoise does. An upscale past the pixel budget is no failure: the
    // scale drops to what fits, and the status gives the wanted and the reached factor, such as 4
    // and 2. That message also wins over the one for restored faces.
    const std::vector<Case> cases{
        {"blend 0.5", upscale(0.5), settings, RestoreRunOutcome::committed, "status.upscaled", {"2", "ESRGAN 50 %"},
         "ESRGAN 50 %"},
        {"blend 0.99", upscale(0.99), settings, RestoreRunOutcome::committed, "status.upscaled", {"*"},
         "Real-ESRGAN"},
        {"blend 1", upscale(1.0), settings, RestoreRunOutcome::committed, "status.upscaled", {"*"}, "Real-ESRGAN"},
        {"no neural model",
         [&](RestoreEditor& r) {
             // Blend 1 would be labelled Real-ESRGAN, but the label names the engine that really
             // ran. Having no model gives the plain upscaled status, whereas a neural pass that
             // fails, as in the next row, gives a status of its own.
             upscale(1.0)(r);
             r.fakes->neuralUpscale = false;
         },
         settings, RestoreRunOutcome::committed, "status.upscaled", {"2", "Lanczos"}, "Lanczos"},
        {"neural pass failed",
         [&](RestoreEditor& r) {
             upscale(1.0)(r);
             r.fakes->upscaleFallback = true;
         },
         settings, RestoreRunOutcome::committed, "status.esrganFallbackLanczos", {}, "Lanczos"},
        {"×4 over the pixel budget, ×2 fits",
         [&](RestoreEditor& r) {
             upscale(1.0)(r);
             r.editor->setRestoreScaleChoice(4);
             r.fakes->upscaleCap = 2;
         },
         settings, RestoreRunOutcome::committed, "status.upscaleTooLarge", {"4", "2"}, ""},
        {"×2 over the pixel budget",
         [&](RestoreEditor& r) {
             upscale(1.0)(r);
             r.fakes->upscaleCap = 1;
         },
         settings, RestoreRunOutcome::committed, "status.upscaleTooLargeNone", {"2"}, ""},
        {"faces, ×4 over the pixel budget",
         [&](RestoreEditor& r) {
             facesAt(4, true)(r);
             r.fakes->upscaleCap = 2;
         },
         settings, RestoreRunOutcome::committed, "status.upscaleTooLarge", {"4", "2"}, ""},
        {"faces, ×1", facesAt(1, true), settings, RestoreRunOutcome::committed, "status.facesCompleteSimple", {"*"},
         ""},
        {"faces, ×2", facesAt(2, true), settings, RestoreRunOutcome::committed, "status.facesComplete", {"*"}, ""},
        {"no crop in a settings run, ×1", facesAt(1, false), settings, RestoreRunOutcome::committed,
         "status.noFacesDetected", {}, ""},
        {"no crop in a settings run, ×2", facesAt(2, false), settings, RestoreRunOutcome::committed,
         "status.noFacesBackground", {"2"}, ""},
        {"no crop after a denoise change", facesAt(1, false), neural, RestoreRunOutcome::failed,
         "status.surfaceCleanFailed", {}, ""},
        {"neural denoise failed", [](RestoreEditor& r) { r.fakes->denoiseFails = true; }, neural,
         RestoreRunOutcome::failed, "status.surfaceCleanFailed", {}, ""},
        {"deblur failed in a settings run",
         [](RestoreEditor& r) {
             r.editor->setDeblurMode(RestoreDeblurMode::gopro);
             r.fakes->deblurFails = true;
         },
         restoreRequest(Trigger::savedSettings, DenoiseBakeMethod::wavelet, 3), RestoreRunOutcome::committed,
         "status.surfaceCleaned", {"*"}, ""},
        {"deblur failed after a denoise change",
         [](RestoreEditor& r) {
             r.editor->setDeblurMode(RestoreDeblurMode::gopro);
             r.fakes->deblurFails = true;
         },
         neural, RestoreRunOutcome::failed, "status.surfaceCleanFailed", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreEditor r;
        c.setUp(r);
        const Image before = *r.editor->fullCIImage();
        // Kept for comparison: a deblur that failed must not change the label as if its engine had
        // been used.
        const QString deblurLabelBefore = r.editor->deblurEngineLabel();
        EXPECT_EQ(r.run(c.request), c.outcome);
        EXPECT_EQ(r.status(), c.status);
        if (c.arguments != QStringList{"*"}) {
            EXPECT_EQ(r.statusArguments(), c.arguments);
        }
        if (!c.upscaleLabel.isEmpty()) {
            EXPECT_EQ(r.editor->srEngineLabel(), c.upscaleLabel);
        }
        EXPECT_FALSE(r.editor->isProcessing());
        if (c.outcome != RestoreRunOutcome::committed) {
            EXPECT_TRUE(r.editor->fullCIImage()->isSameAs(before));
            EXPECT_TRUE(r.editor->undoStack().empty());
            EXPECT_FALSE(r.editor->appliedRestoreConfiguration());
        } else {
            EXPECT_EQ(r.editor->undoStack().size(), 1u);
        }
        if (r.fakes->deblurFails) {
            EXPECT_FALSE(r.editor->deblurBakeApplied());
            EXPECT_EQ(r.editor->deblurEngineLabel(), deblurLabelBefore);
        }
    }
    // The loop uses EXPECT throughout, so a failed check does not leave the function and the table
    // is still reset; an ASSERT above would skip this line and leave the test labels to later
    // tests.
    L10n::resetForTesting();
}

TEST(EditorRestoreRun, RestoredFacesArePastedOntoTheUpscaledImage) {
    RestoreEditor r;
    enableFaces(*r.editor);
    r.editor->setRestoreScaleChoice(2);
    EXPECT_EQ(r.run(restoreRequest(Trigger::savedSettings)), RestoreRunOutcome::committed);
    EXPECT_TRUE(r.editor->faceRestoreApplied());
    EXPECT_EQ(r.workingSize(), QSize(80, 64));
    // The face (10, 8, 14 × 14 from the lower left) turns red at twice the size;
    // the corner keeps the photo's colour.
    const auto face = r.pixel(2 * 17, 64 - 2 * 15);
    // The box has its centre at 17, 15 from the lower left. At ×2 that is 34, 30, which is row 64
    // - 30 = 34 counted from the top.
    EXPECT_GT(face[0], face[2] + 60);
    EXPECT_EQ(r.pixel(1, 1), RestoreEditor::kPhoto);
    // The faces are restored before the upscale and pasted onto its result. The log says given
    // because the run was handed the enabled faces of the list.
    EXPECT_EQ(r.fakes->calls(), (std::vector<std::string>{"faces(given)", "upscale"}));
    // Pixel for pixel what a render of the whole pasted image gives.
    const auto& c = RestoreEditor::kPhoto;
    // A flat photo stays flat when enlarged, so the expected background can simply be filled at 80
    // × 64; the crop is a red image cut to the face's box.
    const Image upscaled = Image::fromBitmap(filledBitmap(80, 64, c[0], c[1], c[2]));
    const Rect box{10, 8, 14, 14};
    const Image crop = Image::fromBitmap(filledBitmap(40, 32, 255, 0, 0)).cropped(box);
    const Image whole = r.editor->pipeline().renderCGImage(pasteRestoredFaces({{crop, box}}, upscaled, 1.0, 2.0));
    const Image working = r.editor->pipeline().renderCGImage(*r.editor->fullCIImage());
    ASSERT_TRUE(whole.backingBitmap() && working.backingBitmap());
    EXPECT_TRUE(*whole.backingBitmap() == *working.backingBitmap());
}

// A profile run restores all faces; before the face count has filled the face list
// it must not be refused as "nothing selected" (and export an unrestored photo).
TEST(EditorRestoreRun, ARunOverAllFacesDoesNotWaitForTheFaceCount) {
    RestoreEditor r;
    enableFaces(*r.editor);
    r.editor->setDetectedFaces({});  // the face count has not answered yet
    RestoreRunRequest request = restoreRequest(Trigger::savedSettings);
    // With this off, an empty list does not mean that no face is enabled: the run looks for the
    // faces itself, which is why the log says found and not given.
    request.enabledFacesOnly = false;
    request.reportsProgress = false;
    EXPECT_EQ(r.run(request), RestoreRunOutcome::committed);
    EXPECT_TRUE(r.editor->faceRestoreApplied());
    EXPECT_EQ(r.fakes->calls(), std::vector<std::string>{"faces(found)"});
}

TEST(EditorRestoreRun, CancelDuringTheUpscaleCommitsNothing) {
    RestoreEditor r;
    r.editor->setRestoreScaleChoice(2);
    r.fakes->upscaleGate.hold();
    r.editor->startRestore(r.editor->restoreRequestWithSelectedDenoise(true));
    ASSERT_TRUE(waitUntil([&] { return r.fakes->upscaleGate.wasEntered(); }));
    EXPECT_TRUE(r.editor->isProcessing());
    r.editor->startRestore(r.editor->restoreRequestWithSelectedDenoise(true));  // ignored: a run is active
    r.editor->cancelRestore();
    EXPECT_EQ(r.status(), "status.restoreCancelled");
    EXPECT_FALSE(r.editor->restoreProgress());
    r.fakes->upscaleGate.release();
    ASSERT_TRUE(waitUntil([&] { return r.editor->restoreTask().isFinished(); }));
    // The resumed run must not replace the status of the cancel when it winds up. The single
    // upscale in the log also shows that the second start did nothing.
    EXPECT_EQ(r.status(), "status.restoreCancelled");
    EXPECT_FALSE(r.editor->isProcessing());
    EXPECT_EQ(r.editor->superResScale(), 1);
    EXPECT_TRUE(r.editor->undoStack().empty());
    EXPECT_EQ(r.fakes->calls(), std::vector<std::string>{"upscale"});
}

TEST(EditorRestoreRun, APhotoSwitchDuringTheDenoiseLeavesNothingBehind) {
    RestoreEditor r;
    r.fakes->denoiseGate.hold();
    // runRestore() hands back a task whose outcome can be read, so the test can tell a stale run
    // from a failed one. The photo is switched while the denoise waits at its gate.
    auto running = r.editor->runRestore(restoreRequest(Trigger::savedSettings, DenoiseBakeMethod::wavelet, 3));
    ASSERT_TRUE(waitUntil([&] { return r.fakes->denoiseGate.wasEntered(); }));
    r.load(20, 16);
    const Image photo = *r.editor->fullCIImage();
    r.fakes->denoiseGate.release();
    EXPECT_EQ(QCoro::waitFor(std::move(running)), RestoreRunOutcome::stale);
    EXPECT_FALSE(r.editor->statusMessage());
    EXPECT_TRUE(r.editor->fullCIImage()->isSameAs(photo));
    EXPECT_TRUE(r.editor->undoStack().empty());
    EXPECT_FALSE(r.editor->denoiseBakeApplied());
    // The recipe is read after the switch; an entry under it would come from the abandoned run.
    EXPECT_FALSE(AIBakeDiskCache::lookup(r.path, r.editor->appliedBakeRecipe()));
}

TEST(EditorRestoreRun, ACommittedRunIsCachedAndUndoneInOneStep) {
    RestoreEditor r;
    r.editor->setRestoreScaleChoice(2);
    EXPECT_EQ(r.run(restoreRequest(Trigger::denoiseChanged, DenoiseBakeMethod::neural, 10)),
              RestoreRunOutcome::committed);
    EXPECT_TRUE(AIBakeDiskCache::lookup(r.path, r.editor->appliedBakeRecipe()));
    // The upscale keeps a flat photo's colour, so the white comes from the denoise and shows that
    // its result was carried into the upscale.
    EXPECT_EQ(r.pixel(0, 0), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_TRUE(r.editor->denoiseBakeApplied());
    EXPECT_EQ(r.editor->committedDenoise(), (DenoiseSettings{DenoiseBakeMethod::neural, 10}));
    // The two are equal as long as no setting changes after the run; a difference means the panel
    // holds something not yet applied.
    EXPECT_EQ(r.editor->lastAppliedRestoreFingerprint(), r.editor->restoreFingerprint());
    ASSERT_EQ(r.editor->undoStack().size(), 1u);
    // The trigger names the entry: a denoise change is filed as denoise although the run also
    // upscaled, whereas a settings run is filed as restore.
    EXPECT_TRUE(r.editor->undoStack().front().isPixelBake(AIPixelBakeKind::denoise));
    r.editor->undo();
    EXPECT_EQ(r.workingSize(), QSize(RestoreEditor::kWidth, RestoreEditor::kHeight));
    EXPECT_EQ(r.pixel(0, 0), RestoreEditor::kPhoto);
    EXPECT_FALSE(r.editor->denoiseBakeApplied());
    EXPECT_EQ(r.editor->superResScale(), 1);
}

TEST(EditorRestoreRun, ImagesOfTheSameSizeDifferByLessThanTwoPixels) {
    struct Case {
        Size a, b;
        bool same;
    };
    for (const Case& c : {Case{{1000, 800}, {1001.5, 799}, true}, Case{{1000, 800}, {1002, 800}, false},
                          Case{{1000, 800}, {1000, 798}, false}, Case{{10, 10}, {10, 10}, true}}) {
        EXPECT_EQ(EditorViewModel::imagesHaveSameSize(imageOfSize(c.a.width, c.a.height),
                                                      imageOfSize(c.b.width, c.b.height)),
                  c.same)
            << c.b.width << " x " << c.b.height;
    }
}
