/*
 * Shows one preview column over a workspace and walks its editor through a fixed series of states,
 * saving a picture after each, first in the light theme and then in the dark. The column,
 * workspace and editor serve both passes, so whatever a step leaves set carries into later
 * pictures. Steps that raise a comparison, progress, status or focus setting therefore put it back
 * themselves. Nothing compares the pictures; a run fails here only when one cannot be written.
 */
#include "Views/MainWindow/MacPreviewColumn.h"

#include "Editor/EditorViewModel.h"
#include "Library/EditorSession.h"
#include "Model/ProfileStore.h"
#include "Views/MainWindow/PreviewImageContent.h"
#include "Views/Shell/AppTheme.h"

#include "ShotSupport.h"
#include "Support/TestSupport.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace quill {
namespace {

// Pictures of the preview column as a new user sees it, light and dark, for a
// person to look at.
QImage landscape() {
    // A QImage made from a size starts with undefined pixels, so the gradient must cover the whole
    // picture before the shapes go on.
    QImage image(1600, 1200, QImage::Format_RGBA8888);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 1200);
    sky.setColorAt(0, QColor(120, 160, 200));
    sky.setColorAt(1, QColor(200, 180, 140));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 90, 50));
    painter.drawEllipse(QPointF(500, 1100), 800, 400);
    painter.setBrush(QColor(225, 190, 160));
    painter.drawEllipse(QPointF(1000, 500), 120, 150);
    return image;
}

TEST(Shots, PreviewColumn) {
    // The store works on this environment's defaults and the workspace holds a pointer to the
    // store, so the three are declared in that order and destroyed in reverse.
    test::IsolatedEnvironment environment;
    ProfileStore profiles{environment.defaults()};
    auto workspace =
        MacWorkspaceModel::create({std::make_shared<EditorViewModelSessionFactory>(), nullptr, &profiles});
    auto editor = workspace->editor().viewModel();
    MacPreviewColumn column(workspace);
    column.resize(1280, 800);
    column.show();

    for (const bool dark : {false, true}) {
        column.setPalette(AppTheme::palette(dark));
        const auto save = [&](const QString& name) {
            // Each wait keeps the event loop running, which gives a state about 360 ms before it
            // is grabbed.
            for (int i = 0; i < 3; ++i) QTest::qWait(120);  // eased zoom settles
            shots::save(column, name, dark);
        };
        // In the dark pass the photo of the light pass is still loaded; without this the
        // placeholder would not show.
        editor->closeSession();
        save("placeholder");

        EditorViewModel::LoadRequest request;
        request.image = landscape();
        editor->loadImage(request);
        save("photo");

        editor->setSelectedTool(EditorTool::restore);
        editor->setFaceMode(RestoreFaceMode::gfpgan(FaceRestoreModelID{}));
        editor->setDetectedFaces({SelectableFace{QUuid::createUuid(), QRectF(870, 540, 260, 320), true},
                                  SelectableFace{QUuid::createUuid(), QRectF(200, 700, 180, 200), false}});
        save("restore-faces");

        editor->setSelectedTool(EditorTool::inpaint);
        editor->setInpaintBrushMode(InpaintBrushMode::brush);
        editor->beginInpaintStroke({300, 300});
        editor->continueInpaintStroke({600, 360});
        editor->endInpaintStroke();
        QTest::qWait(300);
        save("inpaint-mask");

        editor->setSelectedTool(EditorTool::lensBlur);
        // Changes a copy of the current adjustments, so those not named here keep their values.
        EditAdjustments a = editor->adjustments();
        a.lensBlur.exposureControl = LensExposureControl::flash;
        a.lensBlur.flashHotspotX = 0.3;
        a.lensBlur.flashHotspotY = 0.35;
        a.lensBlur.focusX = 0.62;
        a.lensBlur.focusY = 0.42;
        editor->setAdjustments(a);
        save("lens-reticles");

        editor->setSelectedTool(EditorTool::geometry);
        save("crop-frame");
        editor->setSelectedTool(EditorTool::light);

        editor->setIsComparing(true);
        save("comparison");
        editor->setIsComparing(false);

        editor->setRestoreProgress(0.4);
        save("restore-40");
        editor->setRestoreProgress(std::nullopt);

        workspace->setStatusText(QStringLiteral("The photo could not be exported: the folder is read-only."));
        workspace->setStatusIsError(true);
        save("error-status");
        workspace->setStatusText(std::nullopt);
        workspace->setStatusIsError(false);

        workspace->setIsFocusPreview(true);
        save("focus-preview");
        // The dark pass starts with this same workspace, so the last setting has to be undone too.
        workspace->setIsFocusPreview(false);
    }
}

}  // namespace
}  // namespace quill
