/*
 * Drives the preview zoom commands of a workspace model and checks the scale, fit mode, offset and
 * notifications that result. Each case starts from a new model whose zoom state is set through
 * plain setters, so that one command can be judged alone. Signal spies count the notifications,
 * while a slot on the same signal reads the animation, which is gone again once the command has
 * returned.
 */
#include "Library/PreviewZoom.h"

#include "Library/LibraryTestSupport.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

using namespace quill;

namespace {

enum class Command { in, out, actual, fit };

// The first four fields are the starting state and the command, the last two the state expected
// after it.
struct ZoomCase {
    double fit;
    double scale;
    bool fitMode;
    Command command;
    double expectedScale;
    bool expectedFitMode;
};

void run(MacWorkspaceModel& m, Command c) {
    switch (c) {
        case Command::in:
            m.zoomIn();
            break;
        case Command::out:
            m.zoomOut();
            break;
        case Command::actual:
            m.zoomToActualSize();
            break;
        case Command::fit:
            m.zoomToFit();
            break;
    }
}

}  // namespace

TEST(PreviewZoom, CommandsStepSnapAndClamp) {
    // A step in multiplies by 1.25 and a step out by 0.8: 0.97 gives 1.2125, and 1.26 gives 1.008,
    // near enough to 1 to become 1. Results stay within 0.05 and 8, so 8 × 1.25 = 10 ends at 8.
    const ZoomCase cases[] = {
        {0.4, 0.4, true, Command::in, 0.5, false},   // leaves fit mode
        {0.4, 0.5, false, Command::out, 0.4, true},  // within 4 % of the fit: back to fit
        {0.3, 0.97, false, Command::in, 1.2125, false}, {0.3, 0.8, false, Command::in, 1.0, false},  // 1.0 exactly
        {0.3, 1.26, false, Command::out, 1.0, false},                                                // 1.008 snaps to 1
        {0.3, 1.2, false, Command::out, 0.96, false},  // 0.04 from 1 does not snap
        {0.3, 8.0, false, Command::in, 8.0, false},     {0.3, 0.05, false, Command::out, 0.05, false},
        {0.3, 2.0, false, Command::actual, 1.0, false}, {0.3, 2.0, false, Command::fit, 0.3, true},
        {0.01, 2.0, false, Command::fit, 0.05, true},  // fit never below the minimum
    };
    for (const ZoomCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "fit " << c.fit << " scale " << c.scale << " command " << int(c.command));
        test::WorkspaceFixture f;
        const auto m = f.make();
        f.editorOf(*m).photo = true;
        m->setPreviewFitZoom(c.fit);
        m->setPreviewScale(c.scale);
        m->setPreviewFitMode(c.fitMode);
        // Not zero, so that a reset to the centre can be seen.
        m->setPreviewOffset(QSizeF(30, -20));
        // Attached after the setters, so that only what the command itself sends is counted.
        QSignalSpy zoom(m.get(), &MacWorkspaceModel::previewZoomChanged);
        MacWorkspaceModel::ZoomAnimation seen;
        // The slot runs during the emission, the one moment at which the animation can be read.
        QObject::connect(m.get(), &MacWorkspaceModel::previewZoomChanged, m.get(),
                         [&] { seen = m->previewZoomAnimation(); });
        const PreviewZoomState before = m->previewZoom();
        run(*m, c.command);
        EXPECT_DOUBLE_EQ(m->previewScale(), c.expectedScale);
        EXPECT_EQ(m->previewFitMode(), c.expectedFitMode);
        const bool jump = c.command == Command::actual || c.command == Command::fit;
        // A scale at or below the fit leaves nothing to pan, so the offset must be gone. This
        // holds at the 0.05 limit too, where the scale itself does not move: 0.05 is under 0.3 +
        // 0.01.
        if (jump || m->previewScale() <= c.fit + 0.01) {
            EXPECT_EQ(m->previewOffset(), QSizeF(0, 0));
        }
        if (m->previewZoom() == before) {  // 8 zoomed in: nothing to tell
            EXPECT_EQ(zoom.count(), 0);
            continue;
        }
        EXPECT_EQ(zoom.count(), 1);  // the three fields change as one
        const double seconds = (c.command == Command::in || c.command == Command::out) ? 0.12 : 0.15;
        EXPECT_EQ(seen, (MacWorkspaceModel::ZoomAnimation{MacWorkspaceModel::ZoomCurve::easeOut, seconds}));
        // Back to the default after the command, so a listener that reads it later sees no
        // animation.
        EXPECT_EQ(m->previewZoomAnimation(), MacWorkspaceModel::ZoomAnimation{});
    }
}

TEST(PreviewZoom, AnOffsetSurvivesAZoomAboveTheFit) {
    test::WorkspaceFixture f;
    const auto m = f.make();
    f.editorOf(*m).photo = true;
    m->setPreviewFitZoom(0.3);
    m->setPreviewFitMode(false);
    m->setPreviewScale(2.0);
    m->setPreviewOffset(QSizeF(30, -20));
    m->zoomIn();
    // 2.0 × 1.25 is exact in binary, so plain equality will do. At 2.5, far above the fit of 0.3,
    // the offset is kept as it was, not scaled with the zoom.
    EXPECT_EQ(m->previewScale(), 2.5);
    EXPECT_EQ(m->previewOffset(), QSizeF(30, -20));
}

TEST(PreviewZoom, ZoomActsOnlyWithAPhotoAndOutsideTheGeometryTool) {
    struct Case {
        bool photo;
        EditorTool tool;
        bool focus;
        bool can;
    };
    // A photo is needed in every case; the geometry tool blocks zooming except in the focus
    // preview.
    const Case cases[] = {
        {false, EditorTool::light, false, false}, {false, EditorTool::light, true, false},
        {true, EditorTool::light, false, true},   {true, EditorTool::geometry, false, false},
        {true, EditorTool::geometry, true, true},
    };
    for (const Case& c : cases) {
        test::WorkspaceFixture f;
        const auto m = f.make();
        auto& editor = f.editorOf(*m);
        editor.photo = c.photo;
        editor.tool = c.tool;
        m->setIsFocusPreview(c.focus);
        m->setPreviewFitZoom(0.5);
        EXPECT_EQ(m->canZoomPreview(), c.can);
        QSignalSpy zoom(m.get(), &MacWorkspaceModel::previewZoomChanged);
        m->zoomIn();
        m->zoomToActualSize();
        // One notification per command, or none when zooming is refused. An unchanged state sends
        // none, so the count of 2 also needs both commands to change something.
        EXPECT_EQ(zoom.count(), c.can ? 2 : 0);
    }
}

TEST(PreviewZoom, LeavingTheFocusPreviewIsAnimatedAndNotifiesOnce) {
    test::WorkspaceFixture f;
    const auto m = f.make();
    QSignalSpy focus(m.get(), &MacWorkspaceModel::isFocusPreviewChanged);
    // Leaving a focus preview that is not open must send nothing.
    m->exitFocusPreviewAnimated();
    EXPECT_EQ(focus.count(), 0);
    m->setIsFocusPreview(true);
    // Connected after entering, so it records the animation of the exit alone.
    MacWorkspaceModel::ZoomAnimation seen;
    QObject::connect(m.get(), &MacWorkspaceModel::isFocusPreviewChanged, m.get(),
                     [&] { seen = m->previewZoomAnimation(); });
    m->exitFocusPreviewAnimated();
    EXPECT_FALSE(m->isFocusPreview());
    // One for entering and one for leaving.
    EXPECT_EQ(focus.count(), 2);
    EXPECT_EQ(seen, (MacWorkspaceModel::ZoomAnimation{MacWorkspaceModel::ZoomCurve::easeInOut, 0.22}));
}
