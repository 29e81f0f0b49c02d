/*
 * Drives an EditorViewModel through its commands and checks what reaches the adjustments, the undo
 * history, the signals and the preview renders. The tests work on a CommandEditor, which holds the
 * view model and reports undo entries and render requests. Where a counter matters it is read
 * after the setup and compared after the command, so the setup itself does not count. Slider, crop
 * and tilt drags write many times, yet leave at most one undo entry, and only once the drag is
 * closed. The last tests cover plain properties and their key paths, which must stay out of both
 * undo and rendering.
 */
#include "EditorCommandTestSupport.h"
#include "EditorRenderTestSupport.h"

#include "Editor/EditorKeyPaths.h"
#include "Render/GeometryStage.h"
#include "EditorTestSupport.h"
#include "Support/TestSupport.h"

#include "Platform/L10n.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace quill;
using namespace quill::test;

namespace {

using quill::test::kNaN;

// Builds a profile whose single step is a crop to the given aspect. Set as the CommandEditor's
// active profile, it makes the view model refuse other aspects and pull the stored crop back to
// this one.
EditProfile cropLock(CropAspectRatio aspect) {
    EditProfile profile;
    profile.steps.push_back({QUuid::createUuid(), {ProfileStepPayload::Crop{aspect, true}}});
    return profile;
}

// ---- the adjustment commands ----

struct CommandCase {
    const char* name;
    // Runs before the start state, the undo count and the render count are read, so anything it
    // changes belongs to the starting point and not to the command.
    std::function<void(CommandEditor&)> setup;
    // Called once on the prepared editor. A row with a change must emit adjustmentsChanged once in
    // this call, however many fields it writes.
    std::function<void(EditorViewModel&)> command;
    // Checks the stored adjustments; unused when nothing is to change.
    std::function<void(const EditAdjustments&)> expect;
    // With false the loop leaves the row before calling expect. Such rows pass {} there, and
    // calling an empty std::function would throw.
    bool changes = true;
    // Only matters together with changes: the loop tests both flags joined, so a row without a
    // change must not ask for a preview whatever this says.
    bool renders = true;  // a preview is asked for along with the change
};

// Runs a table of commands, each row on a fresh editor. A row that changes something must give one
// signal and one undo entry that restores the whole start state; a row that changes nothing must
// leave signal, undo and render counts as they were.
TEST(EditorCommands, EachCommandIsOneUndoStepAndDoesNothingWithoutAChange) {
    const auto none = [](CommandEditor&) {};
    // Makes a setup step that copies the current adjustments, lets the row alter the copy and
    // writes it back with setAdjustments. That write is not a command and adds no undo entry, so
    // it suits preparing a state.
    const auto withAdjustments = [](std::function<void(EditAdjustments&)> change) {
        return [change](CommandEditor& c) {
            EditAdjustments a = c.editor->adjustments();
            change(a);
            c.editor->setAdjustments(a);
        };
    };
    const std::vector<CommandCase> cases = {
        {"sepia raises a faint intensity", withAdjustments([](auto& a) { a.lookIntensity = 0.02; }),
         [](auto& e) { e.selectLook(PhotoLook::sepia); },
         [](const auto& a) {
             // The stored 0.02 is too faint to show the look, so choosing sepia lifts it to 1. The
             // next row starts at 0.6 and must keep it: only faint values are replaced.
             EXPECT_EQ(a.look, PhotoLook::sepia);
             EXPECT_EQ(a.lookIntensity, 1);
         }},
        {"sepia keeps a chosen intensity", withAdjustments([](auto& a) { a.lookIntensity = 0.6; }),
         [](auto& e) { e.selectLook(PhotoLook::sepia); }, [](const auto& a) { EXPECT_EQ(a.lookIntensity, 0.6); }},
        {"dither sets its defaults",
         withAdjustments([](auto& a) {
             // Both values are ones a user could have chosen. Dither overwrites them all the same,
             // 0.3 becoming 1 and 0.5 becoming 2, unlike sepia, which leaves a visible intensity
             // alone.
             a.lookIntensity = 0.3;
             a.ditherDotSize = 0.5;
         }),
         [](auto& e) { e.selectLook(PhotoLook::dither); },
         [](const auto& a) {
             EXPECT_EQ(a.lookIntensity, 1);
             EXPECT_EQ(a.ditherDotSize, 2);
         }},
        {"the same look again", withAdjustments([](auto& a) { a.look = PhotoLook::mono; }),
         [](auto& e) { e.selectLook(PhotoLook::mono); }, {}, false},
        {"instant white without a square crop is white",
         withAdjustments([](auto& a) { a.cropAspect = CropAspectRatio::ratio3x2; }),
         [](auto& e) { e.setFrameStyle(PhotoFrameStyle::instantWhite); },
         [](const auto& a) { EXPECT_EQ(a.frameStyle, PhotoFrameStyle::white); }},
        {"instant white with a free crop is white", withAdjustments([](auto& a) { a.cropAspect = CropAspectRatio::free; }),
         [](auto& e) { e.setFrameStyle(PhotoFrameStyle::instantWhite); },
         [](const auto& a) { EXPECT_EQ(a.frameStyle, PhotoFrameStyle::white); }},
        {"instant white with a square crop", withAdjustments([](auto& a) { a.cropAspect = CropAspectRatio::square; }),
         [](auto& e) { e.setFrameStyle(PhotoFrameStyle::instantWhite); },
         [](const auto& a) { EXPECT_EQ(a.frameStyle, PhotoFrameStyle::instantWhite); }},
        {"a frame of thickness 0 gets 0.08", withAdjustments([](auto& a) { a.frameThickness = 0; }),
         [](auto& e) { e.setFrameStyle(PhotoFrameStyle::black); },
         [](const auto& a) {
             // Thickness 0 would make the new frame invisible, so choosing a style also sets 0.08.
             // Choosing no frame, two rows down in the table, must not touch the thickness, or it
             // would count as a change.
             EXPECT_EQ(a.frameStyle, PhotoFrameStyle::black);
             EXPECT_EQ(a.frameThickness, 0.08);
         }},
        {"no frame keeps thickness 0", withAdjustments([](auto& a) { a.frameThickness = 0; }),
         [](auto& e) { e.setFrameStyle(PhotoFrameStyle::none); }, {}, false},
        {"thickness clamped to 1", none, [](auto& e) { e.setFrameThickness(1.5); },
         [](const auto& a) { EXPECT_EQ(a.frameThickness, 1); }},
        {"thickness NaN counts as 0", none, [](auto& e) { e.setFrameThickness(kNaN); },
         [](const auto& a) { EXPECT_EQ(a.frameThickness, 0); }},
        {"wavelet amount 7.5 stores 8", withAdjustments([](auto& a) { a.liveDenoiseMethod = LiveDenoiseMethod::wavelet; }),
         [](auto& e) { e.setLiveDenoiseAmount(7.5); }, [](const auto& a) { EXPECT_EQ(a.waveletDenoiseStrength, 8); }},
        {"smoothing amount 7.5 stores 1", none, [](auto& e) { e.setLiveDenoiseAmount(7.5); },
         [](const auto& a) {
             // The amount goes to a different field and range for each method. Smoothing clamps
             // 7.5 to 1 in denoise, while the wavelet row above rounds the same 7.5 to 8 in
             // waveletDenoiseStrength.
             EXPECT_EQ(a.denoise, 1);
             EXPECT_EQ(a.liveDenoiseMethod, LiveDenoiseMethod::smoothing);
         }},
        {"wavelet chosen", none, [](auto& e) { e.selectLiveDenoiseMethod(LiveDenoiseMethod::wavelet); },
         [](const auto& a) { EXPECT_EQ(a.liveDenoiseMethod, LiveDenoiseMethod::wavelet); }},
        {"smoothing chosen when none is set", none,
         [](auto& e) { e.selectLiveDenoiseMethod(LiveDenoiseMethod::smoothing); }, {}, false},
        {"a slider write", none, [](auto& e) { e.writeAdjustments([](auto& a) { a.exposure = 0.5; }); },
         [](const auto& a) { EXPECT_EQ(a.exposure, 0.5); }},
        {"a slider write of the value shown", none,
         [](auto& e) { e.writeAdjustments([](auto& a) { a.exposure = 0; }); }, {}, false},
        {"straighten 3.14159 stores 3.1", none, [](auto& e) { e.setStraighten(3.14159); },
         [](const auto& a) { EXPECT_EQ(a.straightenDegrees, 3.1); }},
        {"straighten 12 stores 10", none, [](auto& e) { e.setStraighten(12); },
         [](const auto& a) { EXPECT_EQ(a.straightenDegrees, 10); }},
        {"straighten -0.04 is 0", none, [](auto& e) { e.setStraighten(-0.04); }, {}, false},
        {"straighten NaN", none, [](auto& e) { e.setStraighten(kNaN); }, {}, false},
        {"a crop aspect resets the crop",
         withAdjustments([](auto& a) {
             // Zoom and offset belong to the previous crop frame. They start away from 1 and 0 so
             // that the reset made by choosing a new aspect can be seen.
             a.cropZoom = 2;
             a.cropOffsetX = 0.5;
         }),
         [](auto& e) { e.selectCropAspect(CropAspectRatio::ratio16x9); },
         [](const auto& a) {
             EXPECT_EQ(a.cropAspect, CropAspectRatio::ratio16x9);
             EXPECT_EQ(a.cropZoom, 1);
             EXPECT_EQ(a.cropOffsetX, 0);
         },
         true, false},  // not comparing: only the crop overlay changes
        {"a crop aspect while comparing", [](CommandEditor& c) { c.editor->setIsComparing(true); },
         [](auto& e) { e.selectCropAspect(CropAspectRatio::square); },
         [](const auto& a) { EXPECT_EQ(a.cropAspect, CropAspectRatio::square); }},
        {"a crop aspect drops an instant frame",
         withAdjustments([](auto& a) {
             // An instant frame goes with a square crop. Leaving square for 4:3 has to turn
             // instantBlack into plain black in the same undo entry, the counterpart of
             // instantWhite falling back to white in the rows above.
             a.cropAspect = CropAspectRatio::square;
             a.frameStyle = PhotoFrameStyle::instantBlack;
         }),
         [](auto& e) { e.selectCropAspect(CropAspectRatio::ratio4x3); },
         [](const auto& a) { EXPECT_EQ(a.frameStyle, PhotoFrameStyle::black); }, true, false},
        {"the same crop aspect", none, [](auto& e) { e.selectCropAspect(CropAspectRatio::original); }, {}, false},
        {"rotate right", none, [](auto& e) { e.rotateRight(); },
         [](const auto& a) { EXPECT_EQ(a.rotationDegrees, -90); }},
        {"flip horizontal", none, [](auto& e) { e.toggleFlipHorizontal(); },
         [](const auto& a) { EXPECT_TRUE(a.flipHorizontal); }},
        {"flip vertical", none, [](auto& e) { e.toggleFlipVertical(); },
         [](const auto& a) { EXPECT_TRUE(a.flipVertical); }},
    };
    // A new editor for each row keeps history, counters and adjustments from leaking between rows,
    // so rows can be added or reordered freely.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandEditor e;
        c.setup(e);
        // Read after the setup, because both the no-change check and the undo check compare with
        // the prepared state and not with the defaults.
        const EditAdjustments start = e.editor->adjustments();
        const std::size_t undoBefore = e.undoCount();
        const auto rendersBefore = e.renders();
        // Attached after the setup, whose own write through setAdjustments would otherwise be
        // counted as a signal of the command.
        QSignalSpy changed(e.editor.get(), &EditorViewModel::adjustmentsChanged);

        c.command(*e.editor);

        EXPECT_EQ(changed.count(), c.changes ? 1 : 0);
        EXPECT_EQ(e.undoCount(), undoBefore + (c.changes ? 1 : 0));
        // Compares whether the counter grew, not by how much. A command may therefore ask for more
        // than one preview, but a row with changes or renders set to false must ask for none.
        EXPECT_EQ(e.renders() > rendersBefore, c.changes && c.renders);
        // Comparing the complete adjustments also catches a command that writes some field
        // silently, without a signal or an undo entry.
        if (!c.changes) {
            EXPECT_EQ(e.editor->adjustments(), start);
            continue;
        }
        c.expect(e.editor->adjustments());
        // A single undo must bring back every field. For dither that means look, intensity and dot
        // size together, so a command that split its work over two entries would fail here.
        e.editor->undo();
        EXPECT_EQ(e.editor->adjustments(), start);
    }
}

// Right turns count downwards by 90 degrees, and the fourth wraps to zero instead of reaching
// -360. Every turn is an undo entry of its own.
TEST(EditorCommands, FourRightTurnsComeBackToMinusZero) {
    CommandEditor e;
    std::vector<double> angles;
    for (int i = 0; i < 4; ++i) {
        e.editor->rotateRight();
        angles.push_back(e.editor->adjustments().rotationDegrees);
    }
    EXPECT_EQ(angles, (std::vector<double>{-90, -180, -270, 0}));
    // The vector comparison above cannot tell -0.0 from 0.0, since they compare equal. The sign
    // bit pins the negative zero, which is also what std::fmod(-360, 360) gives.
    EXPECT_TRUE(std::signbit(angles.back()));
    EXPECT_EQ(e.undoCount(), 4u);
}

// A quarter turn swaps the sides of the photo, so a 3:2 crop has to become 2:3 to keep the same
// framing. This needs a known image size; without one only the angle changes.
TEST(EditorCommands, TurnsCarryTheCropWhenTheSizeIsKnown) {
    CommandEditor withPhoto;
    withPhoto.editor->selectCropAspect(CropAspectRatio::ratio3x2);
    withPhoto.editor->rotateRight();
    EXPECT_EQ(withPhoto.editor->adjustments().cropAspect, CropAspectRatio::ratio2x3);

    CommandEditor empty(false);
    empty.editor->selectCropAspect(CropAspectRatio::ratio3x2);
    // Read after the aspect was chosen, so the increase checked at the end can only come from the
    // turn.
    const auto renders = empty.renders();
    empty.editor->rotateRight();  // no size: turned and rendered, the crop left as it is
    EXPECT_EQ(empty.editor->adjustments().rotationDegrees, -90);
    EXPECT_EQ(empty.editor->adjustments().cropAspect, CropAspectRatio::ratio3x2);
    EXPECT_GT(empty.renders(), renders);
}

// The lock is applied in two ways: choosing a different aspect is refused outright, and any other
// commit tested here puts the stored crop back to the locked aspect, even when the command has
// nothing to do with cropping.
TEST(EditorCommands, TheProfileCropLockHoldsForEveryCommit) {
    CommandEditor e;
    e.activeProfile = cropLock(CropAspectRatio::square);
    // setAdjustments does not enforce the lock, so it can plant an aspect that breaks it. Without
    // this the later checks for square could pass with nothing being corrected.
    EditAdjustments unlocked = e.editor->adjustments();
    unlocked.cropAspect = CropAspectRatio::original;
    e.editor->setAdjustments(unlocked);

    e.editor->selectCropAspect(CropAspectRatio::ratio3x2);  // another aspect: refused
    EXPECT_EQ(e.editor->adjustments().cropAspect, CropAspectRatio::original);
    EXPECT_EQ(e.undoCount(), 0u);

    // Choosing a look does not concern the crop, yet the commit it makes must turn original into
    // square.
    e.editor->selectLook(PhotoLook::mono);
    EXPECT_EQ(e.editor->adjustments().cropAspect, CropAspectRatio::square);
    // Puts the unlocked aspect back before the next command. Otherwise the square left by the
    // previous one would satisfy the check.
    e.editor->setAdjustments(unlocked);
    e.editor->setLensBlurFocus({15, 10});
    EXPECT_EQ(e.editor->adjustments().cropAspect, CropAspectRatio::square);
    e.editor->setAdjustments(unlocked);
    e.editor->setCrop(2, 0, 0, std::nullopt);
    EXPECT_EQ(e.editor->adjustments().cropAspect, CropAspectRatio::square);

    e.editor->selectCropAspect(CropAspectRatio::square);  // the locked aspect itself is allowed
    // setCrop asked for zoom 2 a few lines up, so a zoom of 1 shows that the allowed command also
    // resets the frame.
    EXPECT_EQ(e.editor->adjustments().cropZoom, 1);
}

// While a gesture is active, writes change the adjustments but not the history. Ending it compares
// the result with the baseline from the start and adds one entry only if they differ.
TEST(EditorCommands, ADragIsOneUndoEntryOrNoneWhenItEndsWhereItBegan) {
    struct Case {
        const char* name;
        std::vector<double> values;
        std::size_t entries;
    };
    // Exposure starts at 0. The first drag ends at 0.5 and gives one entry; the second goes to 0.3
    // and back to 0, equal to its baseline, and gives none.
    for (const auto& c : std::vector<Case>{{"many steps", {0.1, 0.2, 0.35, 0.5}, 1}, {"back to the start", {0.3, 0}, 0}}) {
        SCOPED_TRACE(c.name);
        CommandEditor e;
        e.editor->setAdjustmentGestureActive(true);
        for (double v : c.values) {
            e.editor->writeAdjustments([v](auto& a) { a.exposure = v; });
            // If this replaced the baseline, the first drag would end with a baseline of 0.5,
            // equal to its final value, and would record nothing.
            e.editor->setAdjustmentGestureActive(true);  // a second start keeps the first baseline
        }
        EXPECT_EQ(e.undoCount(), 0u);
        e.editor->setAdjustmentGestureActive(false);
        EXPECT_EQ(e.undoCount(), c.entries);
        // The baseline must be gone after the end of a drag, or the next one would keep the old
        // start value.
        EXPECT_FALSE(e.editor->gestureBaseline());
        if (c.entries) {
            e.editor->undo();
            // 0 and not 0.35: the entry holds the state from before the drag, not the last step
            // but one.
            EXPECT_EQ(e.editor->adjustments().exposure, 0);
        }
    }
}

// Choosing wavelet has three outcomes. With nothing baked it is taken; with a wavelet bake the
// live method stays smoothing, but the drag and the neural choice still end; with a neural bake
// the call has no effect at all.
TEST(EditorCommands, ChoosingTheLiveDenoiseMethodFollowsTheBakedDenoise) {
    struct Case {
        const char* name;
        // The method already baked into the pixels, or nullopt for none. The strength passed with
        // it is 6 in every row and does not affect the outcome checked here.
        std::optional<DenoiseBakeMethod> committed;
        LiveDenoiseMethod expectedMethod;
        // Stands for two effects that go together: the open gesture is closed and the neural
        // denoise selection is cleared.
        bool dragEnded;
    };
    for (const auto& c : std::vector<Case>{{"nothing baked", std::nullopt, LiveDenoiseMethod::wavelet, true},
                                           {"wavelet baked", DenoiseBakeMethod::wavelet, LiveDenoiseMethod::smoothing, true},
                                           {"neural baked", DenoiseBakeMethod::neural, LiveDenoiseMethod::smoothing, false}}) {
        SCOPED_TRACE(c.name);
        CommandEditor e;
        e.editor->setCommittedDenoise({c.committed, 6});
        // The neural selection and an open gesture are put in place first, so that the command has
        // something to clear and a refused call can be told from an accepted one.
        e.editor->setNeuralDenoiseSelected(true);
        e.editor->setAdjustmentGestureActive(true);
        e.editor->writeAdjustments([](auto& a) { a.liveDenoiseMethod = LiveDenoiseMethod::smoothing; });

        e.editor->selectLiveDenoiseMethod(LiveDenoiseMethod::wavelet);
        EXPECT_EQ(e.editor->adjustments().liveDenoiseMethod, c.expectedMethod);
        // The negation turns the optional baseline into a bool: true means that no gesture is open
        // any more.
        EXPECT_EQ(!e.editor->gestureBaseline(), c.dragEnded);
        EXPECT_EQ(!e.editor->neuralDenoiseSelected(), c.dragEnded);

        const EditAdjustments before = e.editor->adjustments();
        e.editor->setLiveDenoiseAmount(0.4);  // ignored under any baked denoise
        // The adjustments must stay equal exactly when a bake exists. With nothing baked the
        // amount has to arrive, so this row expects a difference.
        EXPECT_EQ(e.editor->adjustments() == before, c.committed.has_value());
    }
}

// Neural denoise counts as active when it is either selected or already baked. The wavelet
// strength is reported only when the baked method is wavelet, so the same stored 6 reads as
// nullopt under a neural bake.
TEST(EditorCommands, DenoiseQueries) {
    CommandEditor e;
    EXPECT_FALSE(e.editor->isNeuralDenoiseActive());
    EXPECT_EQ(e.editor->committedWaveletDenoiseStrength(), std::nullopt);
    e.editor->setCommittedDenoise({DenoiseBakeMethod::wavelet, 6});
    EXPECT_EQ(e.editor->committedWaveletDenoiseStrength(), 6);
    EXPECT_FALSE(e.editor->isNeuralDenoiseActive());
    e.editor->setNeuralDenoiseSelected(true);
    EXPECT_TRUE(e.editor->isNeuralDenoiseActive());
    // Cleared before the neural bake is set, so that the next check rests on the bake alone.
    e.editor->setNeuralDenoiseSelected(false);
    e.editor->setCommittedDenoise({DenoiseBakeMethod::neural, 6});
    EXPECT_TRUE(e.editor->isNeuralDenoiseActive());
    EXPECT_EQ(e.editor->committedWaveletDenoiseStrength(), std::nullopt);
}

// ---- crop frame and clicks ----

TEST(EditorInteraction, TheCropFrameIsClampedAndOneDrag) {
    // The crop frame has no explicit drag start: the first setCrop opens the gesture itself.
    // Values are clamped on the way in, and all calls up to the end of the gesture form one undo
    // entry.
    struct Case {
        double zoom, x, y;
        std::optional<double> freeAspect;
        CropAspectRatio aspect;
        double expectedZoom, expectedX, expectedY;
        std::optional<double> expectedFree;
    };
    // Zoom is held to 1…3 and the offsets to -1…1: in the first row 5 becomes 3, 1.5 becomes 1 and
    // -2 becomes -1. NaN falls back to zoom 1 or offset 0 without spoiling the valid 0.1 beside
    // it. The free aspect 1.2 is stored only when the crop aspect is free, and dropped otherwise.
    const std::vector<Case> cases = {
        {5, 1.5, -2, 1.2, CropAspectRatio::original, 3, 1, -1, std::nullopt},
        {0.5, 0.2, 0.3, std::nullopt, CropAspectRatio::ratio3x2, 1, 0.2, 0.3, std::nullopt},
        {2, 0, 0, 1.2, CropAspectRatio::free, 2, 0, 0, 1.2},
        {kNaN, kNaN, 0.1, std::nullopt, CropAspectRatio::square, 1, 0, 0.1, std::nullopt},
    };
    for (const auto& c : cases) {
        CommandEditor e;
        // This write happens outside a drag and may add an undo entry of its own, depending on
        // whether the aspect differs from the default. The undo count is therefore read after it.
        e.editor->writeAdjustments([&](auto& a) { a.cropAspect = c.aspect; });
        const EditAdjustments start = e.editor->adjustments();
        const std::size_t undoBefore = e.undoCount();
        const auto renders = e.renders();
        // An intermediate step of the same drag. If each call were recorded by itself, the count
        // below would rise by two.
        e.editor->setCrop(1.5, 0.1, 0.1, std::nullopt);
        e.editor->setCrop(c.zoom, c.x, c.y, c.freeAspect);
        const EditAdjustments& a = e.editor->adjustments();
        EXPECT_EQ(a.cropZoom, c.expectedZoom);
        EXPECT_EQ(a.cropOffsetX, c.expectedX);
        EXPECT_EQ(a.cropOffsetY, c.expectedY);
        EXPECT_EQ(a.cropFreeAspect, c.expectedFree);
        EXPECT_EQ(e.renders(), renders);  // not comparing: nothing renders
        // Closes the gesture that setCrop opened. Until then the history does not hold the new
        // frame.
        e.editor->setAdjustmentGestureActive(false);
        EXPECT_EQ(e.undoCount(), undoBefore + 1);
        e.editor->undo();
        EXPECT_EQ(e.editor->adjustments(), start);
    }
}

// In compare mode the cropped result is on screen, so moving the frame needs a new preview.
// Repeating the same values must not ask for another one.
TEST(EditorInteraction, TheCropFrameRendersWhileComparing) {
    CommandEditor e;
    e.editor->setIsComparing(true);
    auto renders = e.renders();
    e.editor->setCrop(2, 0, 0, std::nullopt);
    EXPECT_GT(e.renders(), renders);
    renders = e.renders();
    e.editor->setCrop(2, 0, 0, std::nullopt);  // unchanged
    EXPECT_EQ(e.renders(), renders);
}

// A click is divided by the displayed size and clamped to 0…1. Focus and hotspot are separate
// commands, each with its own undo entry, and placing the focus also marks it as manual.
TEST(EditorInteraction, ClicksPlaceTheFocusAndHotspotInDisplayFractions) {
    struct Case {
        const char* name;
        Point point;
        double x, y;
    };
    // On the 30 × 20 display, {6, 5} gives 6/30 = 0.2 and 5/20 = 0.25. {-4, 45} lies outside on
    // both axes and is clamped to 0 and 1.
    for (const auto& c : std::vector<Case>{{"right edge", {30, 10}, 1, 0.5},
                                           {"outside", {-4, 45}, 0, 1},
                                           {"inside", {6, 5}, 0.2, 0.25}}) {
        SCOPED_TRACE(c.name);
        CommandEditor e;  // 30 × 20 displayed
        e.editor->setLensBlurFocus(c.point);
        e.editor->setFlashHotspot(c.point);
        const LensBlurAdjustments& blur = e.editor->adjustments().lensBlur;
        EXPECT_EQ(blur.focusX, c.x);
        EXPECT_EQ(blur.focusY, c.y);
        EXPECT_TRUE(blur.hasManualFocus);
        EXPECT_EQ(blur.flashHotspotX, c.x);
        EXPECT_EQ(blur.flashHotspotY, c.y);
        EXPECT_EQ(e.undoCount(), 2u);

        const auto renders = e.renders();
        e.editor->setLensBlurFocus(c.point);  // the same place: no entry, still a render
        EXPECT_EQ(e.undoCount(), 2u);
        EXPECT_GT(e.renders(), renders);
    }
}

// A click needs a displayed size to divide by and finite coordinates. Without either it must be
// dropped entirely, with no signal, render or manual focus.
TEST(EditorInteraction, ClicksWithoutADisplayedImageDoNothing) {
    CommandEditor e(false);
    const auto renders = e.renders();
    QSignalSpy changed(e.editor.get(), &EditorViewModel::adjustmentsChanged);
    e.editor->setLensBlurFocus({5, 5});
    e.editor->setFlashHotspot({5, 5});
    CommandEditor withPhoto;
    // Only x is NaN. The valid y must not be stored on its own.
    withPhoto.editor->setLensBlurFocus({kNaN, 3});
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(e.renders(), renders);
    EXPECT_FALSE(withPhoto.editor->adjustments().lensBlur.hasManualFocus);
}

// The full image takes precedence over the preview, and the size keeps its fractions, here 30.5,
// instead of being rounded to whole pixels.
TEST(EditorInteraction, WorkingImageSize) {
    CommandEditor e(false);
    EXPECT_EQ(e.editor->workingImageSize(), std::nullopt);
    e.editor->setPreviewCIImage(imageOfSize(40, 1));
    // One pixel on a side is too small to count as a size, so the answer is the same as with no
    // image.
    EXPECT_EQ(e.editor->workingImageSize(), std::nullopt);
    e.editor->setPreviewCIImage(imageOfSize(40, 30.5));
    EXPECT_EQ(e.editor->workingImageSize(), (Size{40, 30.5}));
    e.editor->setFullCIImage(imageOfSize(80, 61));
    EXPECT_EQ(e.editor->workingImageSize(), (Size{80, 61}));
}

// ---- the straighten drag ----

TEST(EditorInteraction, TheTiltDragShowsTheTurnedBaseAndRendersOnceAtTheEnd) {
    // During a tilt drag the view model turns a prepared base image itself and shows the result at
    // once, leaving the regular render and the undo entry to the end of the drag.
    CommandEditor e(false);
    EditorViewModel::LoadRequest load;
    load.image = QImage(240, 160, QImage::Format_RGBA8888);
    load.image.fill(Qt::gray);
    // The working image has the size of the shown one, so the uncropped and unturned base must
    // measure 240 × 160.
    load.workingImage = gradientImage(240, 160);
    e.editor->loadImage(load);

    e.editor->setTiltDragActive(true);
    ASSERT_TRUE(e.editor->tiltDragBaseCI());
    EXPECT_EQ(e.editor->tiltDragBaseCI()->extent(), (Rect{0, 0, 240, 160}));
    EXPECT_TRUE(e.editor->isDraggingTilt());
    // Read once the drag is running, so the checks below cover the angle changes and the end, not
    // the start.
    const auto renders = e.renders();

    // These angles lie inside the ±10 range and have no more than one decimal, so the clamping and
    // rounding of setStraighten leave them as they are and the expected cut can be computed from
    // the same number.
    for (double angle : {2.0, 4.0, 6.0}) {
        // A QImage's cache key identifies its contents, so a different key shows that the preview
        // was replaced without comparing pixels.
        const qint64 shownBefore = e.editor->previewImage().cacheKey();
        e.editor->setStraighten(angle);
        EXPECT_NE(e.editor->previewImage().cacheKey(), shownBefore);  // shown at once
        // The upright part of the base turned by the angle, as the straighten step cuts it.
        const Rect upright = straightenImage(*e.editor->tiltDragBaseCI(), angle).extent().integral();
        EXPECT_EQ(e.editor->previewImage().size(), QSize(int(upright.width), int(upright.height)));
        // The upright rectangle that fits inside the turned photo is smaller than the photo, so
        // showing the unturned base would fail here.
        EXPECT_LT(upright.width, 240);
    }
    EXPECT_EQ(e.renders(), renders);  // no render during the drag
    EXPECT_EQ(e.undoCount(), 0u);

    e.editor->setTiltDragActive(false);
    EXPECT_FALSE(e.editor->tiltDragBaseCI());
    EXPECT_FALSE(e.editor->isDraggingTilt());
    // Exactly one render for the whole drag, unlike the looser checks elsewhere that only ask for
    // an increase.
    EXPECT_EQ(e.renders(), renders + 1);
    EXPECT_EQ(e.undoCount(), 1u);
    e.editor->undo();
    EXPECT_EQ(e.editor->adjustments().straightenDegrees, 0);
}

// The geometry tool draws the crop frame over the whole photo, so its drag base leaves the crop
// out. Comparing shows the cropped result, and the base then follows the crop even though the tool
// is still selected.
TEST(EditorInteraction, TheTiltBaseOfTheGeometryToolIsUncropped) {
    CommandEditor e(false);
    EditorViewModel::LoadRequest load;
    load.image = QImage(240, 160, QImage::Format_RGBA8888);
    load.image.fill(Qt::gray);
    load.workingImage = gradientImage(240, 160);
    e.editor->loadImage(load);
    e.editor->selectCropAspect(CropAspectRatio::square);
    e.editor->setStraighten(3);  // the drag's base is always unturned

    e.editor->setSelectedTool(EditorTool::geometry);
    e.editor->prepareTiltDragBase();
    EXPECT_EQ(e.editor->tiltDragBaseCI()->extent(), (Rect{0, 0, 240, 160}));
    e.editor->setIsComparing(true);
    e.editor->prepareTiltDragBase();
    // The square crop of a 240 × 160 photo takes the shorter side, hence 160 × 160.
    EXPECT_EQ(e.editor->tiltDragBaseCI()->extent(), (Rect{0, 0, 160, 160}));

    CommandEditor empty(false);
    // A leftover base is planted so that the call has to clear it; merely failing to build a new
    // one would leave the old image in place.
    empty.editor->setTiltDragBaseCI(imageOfSize(10, 10));
    empty.editor->prepareTiltDragBase();  // no preview image: no base
    EXPECT_FALSE(empty.editor->tiltDragBaseCI());
}

// ---- brush, mask, tool and bindings ----

TEST(EditorCommands, BrushModeAndMaskVisibility) {
    // Two rules for the mask overlay. Going from a painting mode to pan redraws it once if there
    // is a visible mask; showing the mask draws it only if there is paint but no overlay yet.
    struct Case {
        const char* name;
        // hasMask says that something is painted, visible that the mask is switched on, and
        // hasOverlay that an image of it already exists. The rows vary them independently because
        // the two commands look at different ones.
        bool hasMask, visible, hasOverlay;
        InpaintBrushMode from;
        std::function<void(EditorViewModel&)> command;
        InpaintBrushMode expectedMode;
        std::size_t refreshes;
    };
    const auto mode = [](InpaintBrushMode m) { return [m](EditorViewModel& e) { e.selectInpaintBrushMode(m); }; };
    const auto show = [](bool v) { return [v](EditorViewModel& e) { e.showInpaintMask(v); }; };
    using M = InpaintBrushMode;
    const std::vector<Case> cases = {
        {"eraser without a mask is the brush", false, true, false, M::pan, mode(M::eraser), M::brush, 0},
        {"eraser with a mask", true, true, false, M::brush, mode(M::eraser), M::eraser, 0},
        {"brush to pan redraws once", true, true, true, M::brush, mode(M::pan), M::pan, 1},
        {"eraser to pan redraws once", true, true, true, M::eraser, mode(M::pan), M::pan, 1},
        {"pan to brush does not", true, true, true, M::pan, mode(M::brush), M::brush, 0},
        {"brush to pan with a hidden mask", true, false, true, M::brush, mode(M::pan), M::pan, 0},
        {"brush to pan without paint", false, true, true, M::brush, mode(M::pan), M::pan, 0},
        {"showing a mask without overlay draws it", true, false, false, M::brush, show(true), M::brush, 1},
        {"showing a mask with its overlay", true, false, true, M::brush, show(true), M::brush, 0},
        {"showing an empty mask", false, false, false, M::brush, show(true), M::brush, 0},
        {"hiding", true, true, false, M::brush, show(false), M::brush, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandEditor e;
        e.editor->setHasInpaintMask(c.hasMask);
        e.editor->setInpaintMaskVisible(c.visible);
        QImage overlay(4, 4, QImage::Format_RGBA8888);
        overlay.fill(Qt::red);
        // Left null when the row has no overlay, which is how a missing overlay is recognised
        // below.
        if (c.hasOverlay) e.editor->setInpaintMaskOverlay(overlay);
        e.editor->setInpaintBrushMode(c.from);

        c.command(*e.editor);
        EXPECT_EQ(e.editor->inpaintBrushMode(), c.expectedMode);
        // Checks the number of refreshes and that each one was recorded with false. The list is
        // not cleared after the setup, so the setters above must not ask for a refresh either.
        EXPECT_EQ(e.operations->overlayRefreshes, std::vector<bool>(c.refreshes, false));
        EXPECT_EQ(e.editor->inpaintMaskOverlay().isNull(), !c.hasOverlay);  // hiding keeps the overlay
    }
}

TEST(EditorBindings, PlainWritesAndToggles) {
    // These properties are settings of the editor and not edits of the photo: a repeated value is
    // silent, and neither the writes nor the two compare toggles may cause an undo entry or a
    // render.
    CommandEditor e;
    const auto renders = e.renders();

    QSignalSpy tool(e.editor.get(), &EditorViewModel::selectedToolChanged);
    e.editor->setSelectedTool(e.editor->selectedTool());
    EXPECT_EQ(tool.count(), 0);

    QSignalSpy comparing(e.editor.get(), &EditorViewModel::isComparingChanged);
    e.editor->toggleComparing();
    e.editor->toggleComparing();
    EXPECT_EQ(comparing.count(), 2);
    EXPECT_FALSE(e.editor->isComparing());

    e.editor->setEsrganBlend(0.3);
    e.editor->setRestoreScaleChoice(2);
    e.editor->setNeuralDenoiseStrength(12);
    e.editor->setInpaintBrushSize(40);
    EXPECT_EQ(e.editor->esrganBlend(), 0.3);
    EXPECT_EQ(e.undoCount(), 0u);
    EXPECT_EQ(e.renders(), renders);
}

// Reads the property, writes its own value (silent) and `other` (one signal, the
// observer sees the new value, no undo entry, no render).
template <typename T>
void expectTwoWay(const char* name, const EditorKeyPath<T>& path, const T& other) {
    SCOPED_TRACE(name);
    CommandEditor e;
    e.editor->setHasInpaintMask(true);  // the eraser is allowed
    const auto renders = e.renders();
    QObject context;
    std::vector<T> seen;
    path.observe(*e.editor, &context, [&](const T& value) { seen.push_back(value); });
    // Writing back the value just read must not reach the observer. Otherwise a control bound in
    // both directions could keep triggering itself.
    path.set(*e.editor, path.get(*e.editor));
    EXPECT_TRUE(seen.empty());
    path.set(*e.editor, other);
    // Asserted, because front() on an empty vector is undefined.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front(), other);
    EXPECT_EQ(path.get(*e.editor), other);
    EXPECT_EQ(e.undoCount(), 0u);
    EXPECT_EQ(e.renders(), renders);
}

TEST(EditorBindings, KeyPathsReadWriteAndNotifyOnlyOnChange) {
    namespace K = EditorKeyPaths;
    // The value in each call has to differ from the one a new editor starts with. An equal value
    // would send no signal and fail the helper's check.
    expectTwoWay("selectedTool", K::selectedTool, EditorTool::inpaint);
    expectTwoWay("isSettingFlashHotspot", K::isSettingFlashHotspot, true);
    expectTwoWay("isComparing", K::isComparing, true);
    expectTwoWay("statusMessage", K::statusMessage, std::optional(StatusMessage("status.reset")));
    expectTwoWay("faceMode", K::faceMode, RestoreFaceMode::off());
    expectTwoWay("restoreScaleChoice", K::restoreScaleChoice, 4);
    expectTwoWay("useRealESRGAN", K::useRealESRGAN, false);
    expectTwoWay("esrganBlend", K::esrganBlend, 0.25);
    expectTwoWay("neuralDenoiseSelected", K::neuralDenoiseSelected, true);
    expectTwoWay("neuralDenoiseStrength", K::neuralDenoiseStrength, 20.0);
    expectTwoWay("inpaintEdgeSoftness", K::inpaintEdgeSoftness, 0.5);
    expectTwoWay("inpaintBrushSize", K::inpaintBrushSize, 60.0);
    expectTwoWay("inpaintBrushMode", K::inpaintBrushMode, InpaintBrushMode::eraser);
    expectTwoWay("inpaintMaskVisible", K::inpaintMaskVisible, false);
    expectTwoWay("didSaveInPlaceSinceOpen", K::didSaveInPlaceSinceOpen, true);

    CommandEditor e;  // the brush mode's key path writes through the command
    // This editor has no mask, so the eraser falls back to the brush. A key path that wrote the
    // property directly would store the eraser.
    EditorKeyPaths::inpaintBrushMode.set(*e.editor, InpaintBrushMode::eraser);
    EXPECT_EQ(e.editor->inpaintBrushMode(), InpaintBrushMode::brush);
}

// The choice is stored in the selected model, the restore model and the face mode even when the
// model is not installed. Only the engine label tells the difference, falling back to the classic
// engine's name.
TEST(EditorCommands, SelectingAFaceModel) {
    for (bool installed : {true, false}) {
        SCOPED_TRACE(installed);
        CommandEditor e;
        if (installed) e.catalog->faceModels = {FaceRestoreModelID::gfpgan12};
        e.editor->selectFaceModel(FaceRestoreModelID::gfpgan12);
        EXPECT_EQ(e.editor->selectedFaceModel(), FaceRestoreModelID::gfpgan12);
        EXPECT_EQ(e.editor->faceRestoreModel(), FaceRestoreModelID::gfpgan12);
        EXPECT_EQ(e.editor->faceMode(), RestoreFaceMode::gfpgan(FaceRestoreModelID::gfpgan12));
        EXPECT_EQ(e.editor->faceEngineLabel(),
                  installed ? title(FaceRestoreModelID::gfpgan12) : L10n::text("engine.classic"));
        EXPECT_EQ(e.editor->statusMessage(),
                  StatusMessage("status.faceModelSelected", {title(FaceRestoreModelID::gfpgan12)}));
        EXPECT_EQ(e.undoCount(), 0u);
    }
}

}  // namespace
