/*
 * Exercises the multiple exposure editor: the view, its preview canvas and the window that hosts
 * them, on image files written to a temporary folder. MultipleExposureEditorState is where they
 * meet: the tests change it and look at the widgets, or click and drag in the widgets and look at
 * the state. Where an effect arrives through the event loop, they process events or wait before
 * checking. The last test follows the state from opening a window to its reset by reopening,
 * cancelling or exporting.
 */
#include "Views/Tools/MultipleExposureEditorView.h"

#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Support/TestSupport.h"
#include "Tools/MultipleExposureEditorState.h"
#include "Tools/ToolPluginPreviewZoomState.h"
#include "Views/Tools/MultipleExposurePreviewCanvas.h"
#include "Views/Tools/MultipleExposureWindow.h"
#include "Views/Tools/ToolPluginHostWindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>

using namespace quill;

namespace {

// QImage picks the file format from the suffix of `name`; the tests use .png, which keeps the
// alpha channel that the transparent variant needs.
QString writeImage(const test::TempDir& dir, const QString& name, int w, int h, bool transparent = false) {
    QImage image(w, h, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(transparent ? QColor(200, 100, 50, 0) : QColor(200, 100, 50));
    // One opaque pixel remains, so the image is almost, but not wholly, transparent.
    if (transparent) image.setPixelColor(0, 0, QColor(10, 20, 30));
    const QString path = dir.file(name);
    EXPECT_TRUE(image.save(path));
    return path;
}

// The search goes through all levels below `widget` and includes hidden labels, so finding a text
// does not prove that it is on show.
QStringList labelsIn(QWidget* widget) {
    QStringList texts;
    for (auto* label : widget->findChildren<QLabel*>()) texts << label->text();
    return texts;
}

}  // namespace

TEST(MultipleExposureEditorViewTest, PercentagesRoundHalvesAwayFromZeroAndFactsListWhatExists) {
    struct Case {
        double value;
        const char* text;
    };
    // 0.125 is exactly 12.5 %, which rounding halves to even would turn into 12. Values above 1
    // are not capped, as 200 % shows.
    for (const Case c : {Case{0.333, "33 %"}, Case{0.125, "13 %"}, Case{0.675, "68 %"}, Case{2, "200 %"},
                         Case{0.5, "50 %"}, Case{1.5, "150 %"}})
        EXPECT_EQ(MultipleExposureEditorView::percentText(c.value), QString::fromUtf8(c.text)) << c.value;

    MultipleExposureLayer layer;
    // With no facts at all there is still one line, the "unavailable" text; the first real fact
    // replaces it.
    EXPECT_EQ(MultipleExposureEditorView::captureFactLines(layer), QStringList{L10n::text("photoInfo.unavailable")});
    layer.exposureLabel = QStringLiteral("1/100 s");
    EXPECT_EQ(MultipleExposureEditorView::captureFactLines(layer), QStringList{"Exposure: 1/100 s"});
    layer.apertureLabel = QStringLiteral("ƒ/4");
    layer.isoLabel = QStringLiteral("ISO 100");
    // The exposure carries a prefix while the other two appear as they are, in the order exposure,
    // aperture, ISO.
    EXPECT_EQ(MultipleExposureEditorView::captureFactLines(layer),
              (QStringList{"Exposure: 1/100 s", QStringLiteral("ƒ/4"), "ISO 100"}));
}

TEST(MultipleExposureEditorViewTest, SidePanelFollowsTheSelectionAndTheListKeepsIt) {
    test::TempDir dir;
    auto state = MultipleExposureEditorState::create();
    MultipleExposureEditorView view(state, {});
    view.resize(1000, 700);
    view.show();
    EXPECT_FALSE(view.selectedLayerGroup()->isVisible());
    EXPECT_FALSE(view.saveButton()->isEnabled());  // no layers

    // The view exists before the images are loaded, so everything checked below has to come from
    // its reaction to the state.
    state->load({writeImage(dir, "a.png", 60, 40), writeImage(dir, "b.png", 40, 60)});
    test::processEvents();
    ASSERT_EQ(view.layerList()->count(), 2);
    EXPECT_TRUE(view.selectedLayerGroup()->isVisible());
    EXPECT_TRUE(view.saveButton()->isEnabled());
    EXPECT_EQ(view.countLabel()->text(), L10n::multipleExposureImagesSelected(2));
    EXPECT_EQ(view.opacityLabel()->text(), "50 %");
    EXPECT_EQ(view.scaleLabel()->text(), "100 %");
    // The test images are written without any capture data, hence the placeholder.
    EXPECT_TRUE(labelsIn(view.captureFacts()).contains(L10n::text("photoInfo.unavailable")));
    EXPECT_TRUE(view.weightsButton()->isEnabled());
    EXPECT_FALSE(view.resetButton()->isEnabled());
    EXPECT_TRUE(view.blendButton(MultipleExposureBlendMode::weighted)->isChecked());

    // Sliders write on every change; the row caption follows.
    view.opacitySlider()->setValue(333);
    // The sliders count in thousandths: 333 is an opacity of 0.333, shown as 33 %, and 2000 below
    // is a scale of 2, shown as 200 %.
    EXPECT_DOUBLE_EQ(state->selectedLayer()->opacity, 0.333);
    EXPECT_EQ(view.opacityLabel()->text(), "33 %");
    view.scaleSlider()->setValue(2000);
    EXPECT_EQ(view.scaleLabel()->text(), "200 %");
    EXPECT_TRUE(view.resetButton()->isEnabled());

    // Selecting the second row; a click on the empty space below the rows keeps it.
    QListWidget* list = view.layerList();
    // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to
    // the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(state->selectedLayerID(), state->layers()[1].id);
    // This needs a list taller than its two rows, so that a point 5 pixels above the bottom hits
    // no item.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, list->viewport()->height() - 5));
    EXPECT_EQ(state->selectedLayerID(), state->layers()[1].id);
    EXPECT_TRUE(list->item(1)->isSelected());

    // Blend buttons; crop is offered only outside `normal`.
    view.blendButton(MultipleExposureBlendMode::normal)->click();
    EXPECT_EQ(state->blendMode(), MultipleExposureBlendMode::normal);
    EXPECT_FALSE(view.cropButton()->isVisible());

    // Reordering rows reorders the layers.
    const QUuid top = state->layers()[0].id;
    // Qt counts the destination before the row is taken out: moving row 0 to 2 places it after the
    // old row 1, at index 1.
    ASSERT_TRUE(list->model()->moveRows(QModelIndex(), 0, 1, QModelIndex(), 2));
    // The state may take over the new order only after the model has finished moving, so this
    // waits instead of checking at once.
    EXPECT_TRUE(test::waitUntil([&] { return state->layers()[1].id == top; }));
    // The row carries its layer's id as text in this role, which ties it to the layer whatever its
    // position.
    EXPECT_EQ(QUuid(list->item(1)->data(Qt::UserRole + 1).toString()), top);

    // While exporting: Save shows progress and is disabled; the rest still works.
    state->setExporting(true);
    EXPECT_FALSE(view.saveButton()->isEnabled());
    EXPECT_TRUE(view.saveProgress()->isVisible());
    EXPECT_TRUE(view.opacitySlider()->isEnabled());
    EXPECT_TRUE(view.cancelButton()->isEnabled());
    state->setExporting(false);
    EXPECT_TRUE(view.saveButton()->isEnabled());

    // Nothing selected (the state's own choice): only the fixed elements.
    state->setSelectedLayerID(std::nullopt);
    // The group hides without events being processed: the view follows the selection
    // synchronously.
    EXPECT_FALSE(view.selectedLayerGroup()->isVisible());
}

TEST(MultipleExposureEditorViewTest, AlertsClearTheStatusAndOnlyOtherErrorsShowInTheFooter) {
    test::TempDir dir;
    auto state = MultipleExposureEditorState::create();
    state->load({writeImage(dir, "a.png", 30, 20, true), writeImage(dir, "b.png", 20, 30, true)});
    MultipleExposureEditorView view(state, {});
    view.show();
    EXPECT_FALSE(view.weightsButton()->isEnabled());  // every layer transparent

    // The second argument marks the status as an error. This message raises an alert but stays out
    // of the footer, unlike the crop error below, which shows in both.
    state->setStatus(L10n::text("multipleExposure.exifMissing"), true);
    ASSERT_TRUE(view.alert());
    EXPECT_FALSE(view.errorLine()->isVisible());
    view.alert()->buttons().first()->click();
    test::processEvents();
    // Dismissing the alert clears the status in the state too, so the message does not linger
    // after it has been read.
    EXPECT_FALSE(state->statusMessage());
    EXPECT_FALSE(state->isErrorStatus());

    state->cropToOverlap();  // transparent layers have no overlap
    ASSERT_TRUE(view.alert());
    EXPECT_EQ(view.alert()->text(), L10n::text("multipleExposure.cropEmptyIntersection"));
    EXPECT_TRUE(view.errorLine()->isVisible());
    view.alert()->buttons().first()->click();
    test::processEvents();
    EXPECT_FALSE(view.errorLine()->isVisible());

    // A status that moves on closes the alert without clearing the new one.
    state->setStatus(L10n::text("multipleExposure.exportFailed"), true);
    // Set while the alert for the first message is still up, so the view has to close that alert
    // itself.
    state->setStatus(QStringLiteral("something else"), true);
    test::processEvents();
    EXPECT_FALSE(view.alert());
    // Closing an alert by its button clears the status; if this closing did so too, the newer
    // message would be lost.
    EXPECT_EQ(state->statusMessage(), "something else");
    EXPECT_EQ(view.errorLine()->text(), "something else");
}

TEST(MultipleExposureEditorViewTest, DragMovesTheSelectedLayerByTranslationOverScale) {
    test::TempDir dir;
    auto state = MultipleExposureEditorState::create();
    // Odd sizes make half a layer a fraction, 500.5 × 375.5, which the outline check below relies
    // on.
    state->load({writeImage(dir, "a.png", 1001, 751), writeImage(dir, "b.png", 1001, 751)});
    MultipleExposurePreviewCanvas canvas(state);
    canvas.resize(400, 300);
    canvas.show();
    struct Case {
        QSizeF pane;
        double k;
        double moved;
    };
    // `k` is the effective scale expected for the pane: 500.5 / 1001 = 0.5 and 2002 / 1001 = 2.
    // Dividing the 10 pixel drag by it gives the layer's movement: 10 / 0.5 = 20 and 10 / 2 = 5.
    for (const Case c : {Case{{500.5, 375.5}, 0.5, 20}, Case{{2002, 1502}, 2, 5}}) {
        state->zoom()->setContainerSize(c.pane.width(), c.pane.height());
        ASSERT_NEAR(canvas.effectiveScale(), c.k, 1e-3);
        const Point before = state->selectedLayer()->offset;
        QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(50, 50));
        // Two steps, 5 and then 10 pixels from the press. Adding up the distances from the press
        // would give 15 instead of 10.
        QTest::mouseMove(&canvas, QPoint(55, 50));
        QTest::mouseMove(&canvas, QPoint(60, 50));
        // Read after the moves, so that the comparison counts only what the release requests.
        const auto generation = state->previewGeneration();
        const Size canvasBefore = state->canvasSize();
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(60, 50));
        EXPECT_NEAR(state->selectedLayer()->offset.x - before.x, c.moved, 0.01) << c.k;
        EXPECT_EQ(state->previewGeneration(), generation + 1) << "one request on release";
        EXPECT_NE(state->canvasSize(), canvasBefore) << "refitted: the layer left the canvas";
        // Puts the layers back so that the next case does not start from a dragged position or a
        // refitted canvas.
        state->resetPositions();
    }
    // Outline of a 1001 × 751 layer at scale 0.5: 500 × 375 canvas pixels, times k.
    state->setScale(0.5);
    const double k = canvas.effectiveScale();
    const auto outline = canvas.outlineRect();
    ASSERT_TRUE(outline);
    // Half of 1001 × 751 is 500.5 × 375.5; the expected size drops the fractions before
    // multiplying by k.
    EXPECT_NEAR(outline->width(), 500 * k, 1e-9);
    EXPECT_NEAR(outline->height(), 375 * k, 1e-9);

    // A fit scale of 0 never divides by zero.
    state->zoom()->reset();
    state->zoom()->setZoomFactor(0);
    // A scale of 0 is replaced by this small positive value, since a drag divides by the scale.
    EXPECT_EQ(canvas.effectiveScale(), 0.0001);
    state->setSelectedLayerID(std::nullopt);
    EXPECT_FALSE(canvas.outlineRect());
    // The same kind of drag as above, but with no layer to move it must not even request a
    // preview.
    const auto generation = state->previewGeneration();
    QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(&canvas, QPoint(70, 50));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(70, 50));
    EXPECT_EQ(state->previewGeneration(), generation);  // no selection: nothing
}

TEST(MultipleExposureWindowTest, OpeningsStartFreshAndEveryEndResetsTheState) {
    test::IsolatedEnvironment env;
    test::TempDir dir;
    const QStringList photos{writeImage(dir, "a.png", 60, 40), writeImage(dir, "b.png", 40, 60)};
    // One photo is not enough for a multiple exposure: no state is created.
    openMultipleExposureWindow({photos.first()}, nullptr, nullptr);
    EXPECT_FALSE(sharedMultipleExposureEditorState());

    std::vector<QString> exported;
    MultipleExposureExportServices services;
    // Answers in place of the save dialog with a PNG path, so the export runs without a user. It
    // holds a reference to `dir`, which must outlive any export started with these services.
    services.savePanel = [&](ExportSavePanelRequest) -> QCoro::Task<std::optional<ExportSavePanelResult>> {
        co_return ExportSavePanelResult{dir.file("out.png"), {ExportSaveFormat::png, 0.9}};
    };
    openMultipleExposureWindow(photos, nullptr, [&](const QString& p) { exported.push_back(p); }, services);
    // Kept so that the first state can still be examined after a second opening has replaced it.
    const auto first = sharedMultipleExposureEditorState();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->layers().size(), 2u);
    QWidget* window = ToolPluginHostWindow::window();
    ASSERT_TRUE(window && window->isVisible());
    EXPECT_EQ(window->windowTitle(), L10n::text("multipleExposure.windowTitle"));
    // A setting other than the default, so that the second opening would show if it took over the
    // old state.
    first->setBlendMode(MultipleExposureBlendMode::screen);

    // Reopened while on show: the earlier state is reset and forgotten.
    openMultipleExposureWindow(photos, nullptr, nullptr, services);
    const auto second = sharedMultipleExposureEditorState();
    ASSERT_TRUE(second);
    // The host window is the same one as before, but the state behind it is new.
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->layers().empty());
    EXPECT_EQ(second->blendMode(), MultipleExposureBlendMode::weighted);
    EXPECT_TRUE(window->isVisible());

    // Cancel: hidden, slot empty.
    auto* view = window->findChild<MultipleExposureEditorView*>();
    ASSERT_TRUE(view);
    view->cancelButton()->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(sharedMultipleExposureEditorState());
    // Cancelling not only empties the shared slot but also clears the layers of the state it held.
    EXPECT_TRUE(second->layers().empty());

    // Export success: the caller is told the path, then the window closes.
    openMultipleExposureWindow(photos, nullptr, [&](const QString& p) {
        exported.push_back(p);
        // Checked inside the callback, because the order matters: the caller hears of the path
        // while the window is still up, and the window closes afterwards.
        EXPECT_TRUE(ToolPluginHostWindow::window()->isVisible());
    }, services);
    view = nullptr;
    // The reused window may still have the views of earlier openings among its children; the
    // visible one belongs to this opening.
    for (auto* v : window->findChildren<MultipleExposureEditorView*>())
        if (v->isVisible()) view = v;
    ASSERT_TRUE(view);
    view->saveButton()->click();
    // The export finishes through the event loop, so the click returns before there is a result.
    ASSERT_TRUE(test::waitUntil([&] { return !exported.empty(); }));
    // Exactly one path: neither the replaced opening nor the cancelled one has reported an export.
    EXPECT_EQ(exported, std::vector<QString>{dir.file("out.png")});
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(sharedMultipleExposureEditorState());
    // Runs what is still queued while the temporary folder and the isolated environment exist.
    test::processEvents();
}
