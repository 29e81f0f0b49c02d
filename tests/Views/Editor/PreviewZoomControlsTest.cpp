/*
 * Presses the zoom buttons and menu entries and checks both directions of their link to the
 * workspace model: a press changes the model's scale, offset and fit flag, and a zoom applied to
 * the model changes the button text and which buttons are enabled. The fixture sets a fitted scale
 * of 0.3 and keeps the animation that came with the latest zoom change. Within a test the steps
 * build on each other, since each press starts from the zoom left before it.
 */
#include "Views/Editor/PreviewZoomControls.h"

#include "Platform/L10n.h"
#include "ZoomTestSupport.h"

#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>

namespace quill {
namespace {

class PreviewZoomControlsTest : public ::testing::Test {
protected:
    test::ZoomWorkspace fixture;
    std::shared_ptr<MacWorkspaceModel> workspace = fixture.make();
    MacWorkspaceModel::ZoomAnimation lastHint;

    void SetUp() override {
        // Texts become their keys, so expectations such as "zoom.fit" hold in any language; the
        // switch is global, hence the reset in TearDown.
        L10n::setKeysAsTextsForTesting(true);
        QObject::connect(workspace.get(), &MacWorkspaceModel::previewZoomChanged,
                         [this] { lastHint = workspace->previewZoomAnimation(); });
        workspace->setPreviewFitZoom(0.3);
    }
    void TearDown() override { L10n::resetForTesting(); }
};

TEST_F(PreviewZoomControlsTest, StepsLandOnActualSizeAndTheLimitsDisableTheButtons) {
    PreviewZoomControls controls(workspace);
    workspace->applyPreviewZoom({0.82, false, QSizeF(0, 0)});
    EXPECT_EQ(controls.menuButton()->text(), "82 %");
    controls.zoomInButton()->click();
    EXPECT_DOUBLE_EQ(workspace->previewScale(), 1.0);
    EXPECT_EQ(lastHint, (MacWorkspaceModel::ZoomAnimation{MacWorkspaceModel::ZoomCurve::easeOut, 0.12}));
    EXPECT_EQ(controls.menuButton()->text(), "100 %");

    // 0.06 is just above the lower limit, so one step ends at 0.05 and zooming out is then
    // disabled; 8 below is the upper limit.
    workspace->applyPreviewZoom({0.06, false, QSizeF(0, 0)});
    EXPECT_TRUE(controls.zoomOutButton()->isEnabled());
    controls.zoomOutButton()->click();
    EXPECT_DOUBLE_EQ(workspace->previewScale(), 0.05);
    EXPECT_FALSE(controls.zoomOutButton()->isEnabled());
    EXPECT_TRUE(controls.zoomInButton()->isEnabled());

    workspace->applyPreviewZoom({8, false, QSizeF(0, 0)});
    EXPECT_FALSE(controls.zoomInButton()->isEnabled());
    EXPECT_TRUE(controls.zoomOutButton()->isEnabled());

    controls.setControlsEnabled(false);
    EXPECT_FALSE(controls.zoomOutButton()->isEnabled());
    EXPECT_FALSE(controls.menuButton()->isEnabled());
    EXPECT_FALSE(controls.zoomInButton()->isEnabled());
}

TEST_F(PreviewZoomControlsTest, MenuOffersFitThenThePresets) {
    PreviewZoomControls controls(workspace);
    EXPECT_GE(controls.menuButton()->minimumWidth(), 72);
    EXPECT_EQ(controls.zoomInButton()->toolTip(), "zoom.zoomIn");
    EXPECT_EQ(controls.menuButton()->toolTip(), "editor.zoom");
    const QList<QAction*> actions = controls.menuButton()->menu()->actions();
    ASSERT_EQ(actions.size(), 8);
    EXPECT_EQ(actions[0]->text(), "zoom.fit");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[7]->text(), "zoom.p400");

    // The offset (40, 30) survives 4, which is above the fitted 0.3, but becomes (0, 0) at 0.25,
    // which is below it.
    workspace->applyPreviewZoom({1, false, {40, 30}});
    actions[7]->trigger();  // 400 % at fit 0.3: the offset stays
    EXPECT_EQ(workspace->previewZoom(), (PreviewZoomState{4, false, {40, 30}}));
    EXPECT_EQ(lastHint, (MacWorkspaceModel::ZoomAnimation{MacWorkspaceModel::ZoomCurve::easeOut, 0.15}));
    actions[2]->trigger();  // 25 %: no larger than fitted
    EXPECT_EQ(workspace->previewZoom(), (PreviewZoomState{0.25, false, {0, 0}}));
    actions[0]->trigger();
    EXPECT_EQ(workspace->previewZoom(), (PreviewZoomState{0.3, true, {0, 0}}));
    EXPECT_EQ(controls.menuButton()->text(), "zoom.fit");
}

}  // namespace
}  // namespace quill
