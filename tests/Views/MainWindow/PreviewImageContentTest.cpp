/*
 * Drives the preview area of the main window through a real editor and workspace, and checks which
 * picture, layers and crop frame it shows and what mouse input does to them. A test changes the
 * editor or workspace, whose state the widget follows, and reads the result back from the widget's
 * layers. Mouse tests go the other way: synthetic events enter at the preview or the crop frame,
 * and the outcome is read from the editor or from the workspace's zoom and offset. Positions
 * depend on the 100 % zoom made during set-up, so a test that pans or zooms must restore it before
 * using them again.
 */
#include "Views/MainWindow/PreviewImageContent.h"

#include "Editor/EditorViewModel.h"
#include "Library/EditorSession.h"
#include "Library/MacWorkspaceModel.h"
#include "Model/ProfileStore.h"
#include "Platform/L10n.h"
#include "Views/Editor/CropFrameOverlay.h"
#include "Views/Editor/ZoomablePreview.h"

#include "../Editor/PreviewLayerTestSupport.h"
#include "Support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

using namespace quill;
using State = PreviewImageContent::State;

namespace {

// A real editor with a generated 1600 × 1200 photo (72 dpi: 1600 × 1200 pt) in an
// 800 × 600 content at 100 %, centred, so a container point c shows the photo
// pixel c + (400, 300).
class PreviewContentTest : public ::testing::Test {
protected:
    // The order of these members matters: the workspace keeps a pointer into the profile store,
    // which in turn uses the defaults of the isolated environment. Members are destroyed in
    // reverse, so the window goes before the objects its content watches.
    test::IsolatedEnvironment environment;
    ProfileStore profiles{environment.defaults()};
    std::shared_ptr<MacWorkspaceModel> workspace =
        MacWorkspaceModel::create({std::make_shared<EditorViewModelSessionFactory>(), nullptr, &profiles});
    std::shared_ptr<EditorViewModel> editor = workspace->editor().viewModel();
    QWidget window;
    // Created in SetUp with the window as its parent, so Qt deletes it together with the window
    // and no test may delete it.
    PreviewImageContent* content = nullptr;
    QImage photo = makePhoto();

    static QImage makePhoto() {
        QImage image(1600, 1200, QImage::Format_RGBA8888);
        image.fill(QColor(90, 120, 150));
        return image;
    }

    // The image is handed over already decoded, and the preview must exist as soon as loadImage
    // returns. A fatal failure here makes googletest skip the test body, so no test runs with a
    // null content. The zoom comes last, once the content has its final size.
    void SetUp() override {
        EditorViewModel::LoadRequest request;
        request.image = photo;
        editor->loadImage(request);
        ASSERT_FALSE(editor->previewImage().isNull());
        content = new PreviewImageContent(workspace, &window);
        window.resize(800, 600);
        content->resize(800, 600);
        window.show();
        zoomTo100();
    }
    void zoomTo100() { workspace->applyPreviewZoom({1, false, QSizeF(0, 0)}); }
    ZoomablePreview* preview() const { return content->preview(); }

    // The event is sent, not posted, so its effects are complete when this returns and a test can
    // check the state between press and release. A release has to pass NoButton for the held
    // buttons, since by then the left one is up.
    void mouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons held = Qt::LeftButton) {
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    // The path needs at least one point, because front() and back() are used unchecked. Each later
    // point becomes a move, and the release repeats the last one. Two equal points make a click:
    // the pointer moves by nothing in between.
    void drag(QWidget* target, std::vector<QPointF> path) {
        mouse(target, QEvent::MouseButtonPress, path.front());
        for (std::size_t i = 1; i < path.size(); ++i) mouse(target, QEvent::MouseMove, path[i]);
        mouse(target, QEvent::MouseButtonRelease, path.back(), Qt::NoButton);
    }
    bool shows(const PreviewLayer& layer) const { return content->shows(&layer); }
    // The first three are layers drawn inside the preview, while the crop frame is a widget of its
    // own and has to be asked for its visibility.
    bool showsAnyOverlay() const {
        return shows(content->faceLayer()) || shows(content->inpaintOverlay()) || shows(content->lensBlurOverlay()) ||
               content->cropFrame()->isVisible();
    }
};

TEST_F(PreviewContentTest, ChoosesComparisonPlaceholderOrCanvasFromTheEditorsImages) {
    EXPECT_EQ(content->state(), State::canvas);
    EXPECT_TRUE(shows(content->imageLayer()));

    // Comparing without a before image of its own compares the original.
    editor->setIsComparing(true);
    EXPECT_EQ(content->state(), State::comparison);
    // Equal cache keys mean that both QImages share the same pixel data, so these checks also
    // prove that the layer got the editor's images themselves and not converted copies.
    EXPECT_EQ(content->compareLayer().before().cacheKey(), editor->originalImage().cacheKey());
    EXPECT_EQ(content->compareLayer().after().cacheKey(), editor->previewImage().cacheKey());
    EXPECT_EQ(content->shownLayers(), std::vector<PreviewLayer*>{&content->compareLayer()});
    QImage before(8, 6, QImage::Format_RGBA8888);
    before.fill(Qt::red);
    // Set while the comparison is already showing, so the layer has to take the new image without
    // the mode being switched again.
    editor->setCompareBeforeImage(before);
    EXPECT_EQ(content->compareLayer().before().cacheKey(), before.cacheKey());

    // Without a preview: the placeholder, whether comparing or not, and nothing else.
    for (const bool comparing : {true, false}) {
        // The mode is changed while there is still a picture, then the picture is taken away. The
        // photo is put back at the end of each pass, so the second pass starts with one too and
        // the loop ends on the canvas.
        editor->setIsComparing(comparing);
        editor->setPreviewImage(QImage());
        EXPECT_EQ(content->state(), State::placeholder);
        EXPECT_TRUE(content->placeholder()->isVisible());
        EXPECT_FALSE(preview()->isVisible());
        EXPECT_TRUE(content->shownLayers().empty());
        EXPECT_FALSE(content->cropFrame()->isVisible());
        editor->setPreviewImage(photo);
    }
    EXPECT_EQ(content->state(), State::canvas);
    EXPECT_FALSE(content->placeholder()->isVisible());
}

TEST_F(PreviewContentTest, ACutOutShowsItsBackdropBehindThePhotoInBothStates) {
    editor->setBackgroundRemoved(true);
    editor->setCutoutPreviewBackdrop(CutoutPreviewBackdrop::dark);
    for (const bool comparing : {false, true}) {
        editor->setIsComparing(comparing);
        // At least the backdrop and one layer with the photo. The order of the list is the order
        // of drawing, so the front entry lies behind the others.
        ASSERT_GE(content->shownLayers().size(), 2u);
        EXPECT_EQ(content->shownLayers().front(), &content->backdropLayer());
        EXPECT_EQ(content->backdropLayer().style(), CutoutPreviewBackdrop::dark);
    }
    // The context menu offers the four backdrops, the current one checked.
    const std::unique_ptr<QMenu> menu = content->makeBackdropMenu();
    ASSERT_TRUE(menu);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(actions[3]->isChecked());
    EXPECT_EQ(actions[0]->data().toString(), "transparent");
    actions[1]->trigger();
    EXPECT_EQ(editor->cutoutPreviewBackdrop(), CutoutPreviewBackdrop::white);
    EXPECT_EQ(content->backdropLayer().style(), CutoutPreviewBackdrop::white);

    editor->setBackgroundRemoved(false);
    EXPECT_FALSE(shows(content->backdropLayer()));
    // Without a cut-out there is nothing to choose, and the result is a null pointer, not an empty
    // menu.
    EXPECT_FALSE(content->makeBackdropMenu());
}

TEST_F(PreviewContentTest, FaceBoxesOnlyForAFaceModelWithFacesAndAClickTogglesThatFace) {
    editor->setSelectedTool(EditorTool::restore);
    // Lower-left origin: A spans pixels 500…700 × 400…600 from the top, B 900…1100.
    const SelectableFace a{QUuid::createUuid(), QRectF(500, 600, 200, 200), true};
    const SelectableFace b{QUuid::createUuid(), QRectF(900, 600, 200, 200), true};
    const auto model = RestoreFaceMode::gfpgan(FaceRestoreModelID{});
    struct Case {
        RestoreFaceMode mode;
        bool faces;
        bool shown;
    };
    // Faces without a model, a model without faces, then both. The case that shows the boxes has
    // to come last, because the click below works on the state it leaves behind.
    for (const Case& c : {Case{RestoreFaceMode::protect(), true, false}, Case{model, false, false},
                          Case{model, true, true}}) {
        editor->setFaceMode(c.mode);
        editor->setDetectedFaces(c.faces ? std::vector{a, b} : std::vector<SelectableFace>{});
        EXPECT_EQ(shows(content->faceLayer()), c.shown);
    }
    // The point also tests the flip: row 500 lies inside A counted from the top, but would miss
    // the rows 600 to 800 that the rectangle would cover if its y were taken as it stands.
    const QPointF onA(200, 200);  // pixel (600, 500)
    drag(preview(), {onA, onA});
    ASSERT_EQ(editor->detectedFaces().size(), 2u);
    EXPECT_FALSE(editor->detectedFaces()[0].isEnabled);
    EXPECT_TRUE(editor->detectedFaces()[1].isEnabled);
    // Comparing hides them.
    editor->setIsComparing(true);
    EXPECT_FALSE(shows(content->faceLayer()));
}

TEST_F(PreviewContentTest, TheInpaintBrushDrawsInOrderAndThePanModePans) {
    editor->setSelectedTool(EditorTool::inpaint);
    // Holds the stroke's last point after each change signal. An empty entry stands for the end of
    // a stroke, when the editor has no last point any more.
    std::vector<std::optional<Point>> reached;
    QObject::connect(editor.get(), &EditorViewModel::inpaintStrokeLastPointChanged,
                     [&] { reached.push_back(editor->inpaintStrokeLastPoint()); });

    // Pan: the overlay is there but cannot draw; a drag pans.
    editor->setInpaintBrushMode(InpaintBrushMode::pan);
    EXPECT_TRUE(shows(content->inpaintOverlay()));
    EXPECT_FALSE(content->inpaintOverlay().drawingEnabled());
    drag(preview(), {{400, 300}, {420, 300}, {460, 300}});
    EXPECT_TRUE(reached.empty());
    // The pan covers the whole way from x = 400 to x = 460, so the first move of 20 must not be
    // lost to a drag threshold.
    EXPECT_EQ(workspace->previewOffset(), QSizeF(60, 0));
    // Takes back the pan of 60, without which the strokes below would land on other pixels than
    // the ones expected.
    zoomTo100();

    // Brush then eraser: begin, moves and end reach the editor in order; no pan.
    for (const InpaintBrushMode mode : {InpaintBrushMode::brush, InpaintBrushMode::eraser}) {
        reached.clear();
        editor->setInpaintBrushMode(mode);
        EXPECT_TRUE(content->inpaintOverlay().drawingEnabled());
        EXPECT_EQ(content->inpaintOverlay().isErasing(), mode == InpaintBrushMode::eraser);
        drag(preview(), {{100, 100}, {160, 100}, {220, 100}});
        // The press, two moves and the release give four changes. This is a fatal check because
        // the lines below index into the list. Container point (100, 100) is pixel (500, 400), and
        // each move adds 60 to x; the release adds no point but clears the last one.
        ASSERT_EQ(reached.size(), 4u) << int(mode);
        EXPECT_EQ(reached[0], (Point{500, 400}));
        EXPECT_EQ(reached[1], (Point{560, 400}));
        EXPECT_EQ(reached[2], (Point{620, 400}));
        EXPECT_EQ(reached[3], std::nullopt);
        EXPECT_EQ(workspace->previewOffset(), QSizeF(0, 0));
    }
    // The mask tint only while the mask is visible.
    editor->setInpaintMaskVisible(false);
    EXPECT_TRUE(content->inpaintOverlay().maskPixmap().isNull());

    editor->setIsComparing(true);
    EXPECT_FALSE(shows(content->inpaintOverlay()));
}

TEST_F(PreviewContentTest, ALensBlurTapSetsTheFocusOrTheFlashHotspot) {
    editor->setSelectedTool(EditorTool::lensBlur);
    struct Case {
        bool hotspotMode;
        LensExposureControl exposure;
        bool setsHotspot;
    };
    // A tap sets the hotspot when both conditions hold: the editor is in hotspot mode and the
    // exposure control is flash. If either is missing, the tap sets the focus.
    for (const Case& c : {Case{true, LensExposureControl::flash, true}, Case{true, LensExposureControl::regions, false},
                          Case{false, LensExposureControl::flash, false}}) {
        EditAdjustments a = editor->adjustments();
        a.lensBlur.exposureControl = c.exposure;
        // Every case starts from a centred focus and no hotspot. Otherwise the 0.25 left by an
        // earlier case would let a later tap pass without having done anything.
        a.lensBlur.focusX = a.lensBlur.focusY = 0.5;
        a.lensBlur.flashHotspotX.reset();
        a.lensBlur.flashHotspotY.reset();
        editor->setAdjustments(a);
        editor->setIsSettingFlashHotspot(c.hotspotMode);
        ASSERT_TRUE(shows(content->lensBlurOverlay()));
        drag(preview(), {{0, 0}, {0, 0}});  // pixel (400, 300): a quarter of each side
        // 400 / 1600 and 300 / 1200 are both 0.25, which a double holds exactly, so plain equality
        // is enough. For the hotspot, the comparison also fails when the optional is empty.
        const LensBlurAdjustments& lens = editor->adjustments().lensBlur;
        if (c.setsHotspot) {
            EXPECT_EQ(lens.flashHotspotX, 0.25);
            EXPECT_EQ(lens.flashHotspotY, 0.25);
            EXPECT_EQ(content->lensBlurOverlay().hotspotNormalized(), QPointF(0.25, 0.25));
        } else {
            EXPECT_EQ(lens.focusX, 0.25) << int(c.exposure);
            EXPECT_EQ(lens.focusY, 0.25);
            EXPECT_FALSE(lens.flashHotspotX);
            EXPECT_EQ(content->lensBlurOverlay().focusNormalized(), QPointF(0.25, 0.25));
        }
    }
}

TEST_F(PreviewContentTest, TheGeometryToolShowsTheCropFrameAboveAFittedPhotoThatCannotZoom) {
    // The largest square in this photo is 1200 wide, which leaves 400 pixels of room sideways. The
    // horizontal drag further down needs that room.
    editor->selectCropAspect(CropAspectRatio::square);
    editor->setSelectedTool(EditorTool::geometry);
    CropFrameOverlay* frame = content->cropFrame();
    ASSERT_TRUE(frame->isVisible());
    const QObjectList& children = content->children();
    // Qt keeps siblings in stacking order, so a higher index among the children means the frame is
    // painted above the preview and gets the mouse first.
    EXPECT_GT(children.indexOf(frame), children.indexOf(preview()));
    EXPECT_EQ(frame->geometry(), preview()->geometry());
    EXPECT_FALSE(preview()->zoomEnabled());
    // Set-up had left fit mode for 100 %, so it is the choice of the tool that brought the fit
    // back.
    EXPECT_TRUE(workspace->previewFitMode());
    EXPECT_DOUBLE_EQ(workspace->previewScale(), preview()->currentFit());
    const double fitted = workspace->previewScale();
    // A pinch to twice the size, with its end, which would commit a zoom if the tool allowed one.
    preview()->pinchChanged(2);
    preview()->pinchEnded();
    EXPECT_DOUBLE_EQ(workspace->previewScale(), fitted);

    // One drag of the frame: one undo entry, the crop moved.
    const auto undoBefore = editor->undoStack().size();
    // The frame's rectangle is in the overlay's own coordinates, so the events go to the overlay.
    // Its centre is well away from the edges, and the drag moves the crop without resizing it.
    const QPointF centre = frame->frame().center();
    drag(frame, {centre, centre + QPointF(10, 0), centre + QPointF(60, 0)});
    // Two moves and still a single entry: the drag counts as one gesture. Its baseline must be
    // gone after the release, or the next edit would be taken as part of the same gesture.
    EXPECT_EQ(editor->undoStack().size(), undoBefore + 1);
    EXPECT_GT(editor->adjustments().cropOffsetX, 0);
    EXPECT_FALSE(editor->gestureBaseline());

    editor->setSelectedTool(EditorTool::light);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(preview()->zoomEnabled());
}

TEST_F(PreviewContentTest, FocusPreviewShowsNoOverlayAndKeepsZoomAndPanOn) {
    workspace->setIsFocusPreview(true);
    // A face model and a detected face are what the restore tool needs to show its boxes, so their
    // absence below is due to the focus preview.
    editor->setFaceMode(RestoreFaceMode::gfpgan(FaceRestoreModelID{}));
    editor->setDetectedFaces({SelectableFace{QUuid::createUuid(), QRectF(100, 100, 200, 200), true}});
    for (const EditorTool tool : {EditorTool::restore, EditorTool::inpaint, EditorTool::lensBlur,
                                  EditorTool::geometry}) {
        editor->setSelectedTool(tool);
        // Done again after each choice, since a tool may change the zoom. At 100 % the photo is
        // twice as wide and high as the area, which leaves something to pan.
        zoomTo100();
        EXPECT_FALSE(showsAnyOverlay()) << int(tool);
        EXPECT_TRUE(preview()->zoomEnabled());
        EXPECT_TRUE(preview()->canPan());
    }
}

TEST_F(PreviewContentTest, WhileTheCompareHandleIsDraggedTheComparisonDoesNotPan) {
    editor->setIsComparing(true);
    zoomTo100();
    EXPECT_TRUE(preview()->canPan());
    std::vector<bool> reported;
    QObject::connect(content, &PreviewImageContent::compareHandleDraggingChanged,
                     [&](bool dragging) { reported.push_back(dragging); });
    // The handle sits at the content's centre: the container's centre at this zoom.
    const QPointF handle(400, 300);
    // Sent one by one instead of through drag(), because the dragging flag has to be read while
    // the button is still down.
    mouse(preview(), QEvent::MouseButtonPress, handle);
    mouse(preview(), QEvent::MouseMove, handle + QPointF(80, 0));
    EXPECT_TRUE(content->isCompareHandleDragging());
    EXPECT_FALSE(preview()->canPan());
    mouse(preview(), QEvent::MouseButtonRelease, handle + QPointF(80, 0), Qt::NoButton);
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
    // The divider starts at 0.5, and 80 points at 100 % are 80 / 1600 = 0.05 of the photo's width.
    EXPECT_DOUBLE_EQ(content->compareLayer().split(), 0.55);
    EXPECT_EQ(workspace->previewOffset(), QSizeF(0, 0));
    EXPECT_TRUE(preview()->canPan());
    // The column's flag drives it too.
    content->setCompareHandleDragging(true);
    EXPECT_FALSE(preview()->canPan());
    content->setCompareHandleDragging(false);

    // At 200 % moved right by 100 the handle follows, its hit square stays 56 pt on
    // screen, and a drag of 80 pt moves the divider by 40 photo points.
    workspace->applyPreviewZoom({2, false, QSizeF(100, 0)});
    // The area's centre plus the pan, plus the divider's place in a photo 3200 wide, less half of
    // that width: 500 + 1760 - 1600 = 660.
    const QPointF zoomedHandle(400 + 100 + 0.55 * 1600 * 2 - 1600, 300);
    // The hit square reaches 28 to each side of the handle, so a press at 30 misses it and one at
    // 20, as below, is inside.
    drag(preview(), {zoomedHandle + QPointF(30, 0), zoomedHandle + QPointF(60, 0)});  // outside: pans
    EXPECT_DOUBLE_EQ(content->compareLayer().split(), 0.55);
    // The drag outside the handle has panned the photo, so the zoom is applied again to bring the
    // handle back to the computed point.
    workspace->applyPreviewZoom({2, false, QSizeF(100, 0)});
    drag(preview(), {zoomedHandle + QPointF(20, 0), zoomedHandle + QPointF(60, 0), zoomedHandle + QPointF(100, 0)});
    // 40 of 1600 photo points are 0.025. The divider moves by the length of the drag and does not
    // jump to the pointer: that would have added 100 / 3200 and given 0.58125.
    EXPECT_DOUBLE_EQ(content->compareLayer().split(), 0.575);
    EXPECT_EQ(workspace->previewOffset(), QSizeF(100, 0));
}

TEST_F(PreviewContentTest, EachNewPreviewImageIsConvertedExactlyOnce) {
    // A pixmap's cache key changes when it is replaced or altered, so an unchanged key shows that
    // no new conversion took its place.
    const qint64 first = content->imageLayer().pixmap().cacheKey();
    ASSERT_FALSE(content->imageLayer().pixmap().isNull());
    editor->setSelectedTool(EditorTool::inpaint);
    editor->setIsComparing(true);
    editor->setIsComparing(false);
    EditAdjustments a = editor->adjustments();
    a.lensBlur.focusX = 0.3;
    editor->setAdjustments(a);
    workspace->setIsFocusPreview(true);
    EXPECT_EQ(content->imageLayer().pixmap().cacheKey(), first);
    // A deep copy has the same pixels but a key of its own. It must count as a new image, although
    // comparing the contents would find no difference.
    QImage next = photo.copy();
    editor->setPreviewImage(next);
    const qint64 second = content->imageLayer().pixmap().cacheKey();
    EXPECT_NE(second, first);
    editor->setSelectedTool(EditorTool::light);
    EXPECT_EQ(content->imageLayer().pixmap().cacheKey(), second);
}

// Only a paint reaches the screen: grab() would paint the widget whatever it
// asked for, so the test watches the paint events the preview gets by itself.
TEST_F(PreviewContentTest, EveryNewPreviewImageIsPaintedWithoutAnyOtherChange) {
    test::PaintRecorder paints;
    preview()->installEventFilter(&paints);
    // Lets the paints still pending from showing the window pass, so that they are not taken for a
    // reaction to a new image.
    QApplication::processEvents();
    const QRegion whole(preview()->rect());
    for (const bool comparing : {false, true}) {
        editor->setIsComparing(comparing);
        QApplication::processEvents();
        for (const QColor colour : {QColor(200, 40, 40), QColor(40, 200, 40)}) {
            QImage next(photo.size(), photo.format());  // same size: nothing but the picture changes
            next.fill(colour);
            // Cleared after the change of mode has been painted and right before the new image is
            // set, so whatever is recorded from here on was caused by that image alone.
            paints.regions.clear();
            editor->setPreviewImage(next);
            QApplication::processEvents();
            // The paints may come in several pieces, but together they must cover the whole
            // preview. A part left out would go on showing the old picture.
            EXPECT_EQ(paints.all().intersected(whole), whole) << "comparing " << comparing;
        }
    }
}

}  // namespace

namespace {

// A file that cannot be opened leaves no picture of the photo before it: the
// preview says that this file failed, and the next photo that opens says so no more.
TEST_F(PreviewContentTest, AFailedOpenShowsTheFailureInPlaceOfThePreviousPhoto) {
    // Read before anything has failed, to compare with the text after the session is closed at the
    // end.
    const QString invitation = content->placeholderText();
    test::TempDir folder;
    const QString broken = folder.file(QStringLiteral("broken.jpg"));
    ASSERT_TRUE(test::writeFile(broken, "this is no image"));
    // Runs the event loop until the coroutine has finished, so the failure has reached the widget
    // when the checks begin. The file exists and can be read, which leaves its contents as the
    // reason to report.
    QCoro::waitFor(editor->openPhoto(broken, true));
    EXPECT_EQ(content->state(), State::placeholder);
    EXPECT_TRUE(content->placeholder()->isVisible());
    EXPECT_FALSE(preview()->isVisible());
    EXPECT_TRUE(content->placeholderText().contains(L10n::text("status.fileLoadFailed")));
    EXPECT_TRUE(content->placeholderText().contains(QStringLiteral("broken.jpg")));
    EXPECT_TRUE(content->placeholderText().contains(L10n::text("status.fileLoadReason.notAnImage")));

    EditorViewModel::LoadRequest request;
    request.image = photo;
    editor->loadImage(request);
    EXPECT_EQ(content->state(), State::canvas);
    // Closing after a successful load must bring back the invitation; an error kept from the
    // broken file would show up here.
    editor->closeSession();
    EXPECT_EQ(content->placeholderText(), invitation);
}

// The placeholder's text is never cut: on one line where the area is wide enough,
// wrapped over as many lines as it needs where it is narrow, and the two lines of
// a failed open both shown.
TEST_F(PreviewContentTest, ThePlaceholderTextIsShownWholeAtEveryWidth) {
    test::TempDir folder;
    const QString broken = folder.file(QStringLiteral("a-rather-long-file-name-that-fails.jpg"));
    ASSERT_TRUE(test::writeFile(broken, "this is no image"));
    for (const bool failed : {false, true}) {
        if (failed) {
            QCoro::waitFor(editor->openPhoto(broken, true));
        } else {
            editor->closeSession();
        }
        ASSERT_EQ(content->state(), State::placeholder);
        QLabel* text = nullptr;
        // The placeholder may hold labels without text, so the one that has some is looked up anew
        // in each pass.
        for (QLabel* label : content->placeholder()->findChildren<QLabel*>())
            if (!label->text().isEmpty()) text = label;
        ASSERT_NE(text, nullptr);
        for (const int width : {800, 160}) {
            SCOPED_TRACE(QStringLiteral("%1, %2 wide").arg(failed ? "failed" : "invitation").arg(width).toStdString());
            // No layout ties the content to the window, so both are resized by hand. Processing
            // events then lets the placeholder's layout settle before it is measured.
            window.resize(width, 600);
            content->resize(width, 600);
            test::processEvents();
            // heightForWidth gives the height the wrapped text needs at its present width; a lower
            // label would cut off its last lines.
            EXPECT_GE(text->height(), text->heightForWidth(text->width()));
            if (width == 800) {
                const QFontMetrics metrics(text->font());
                // Text width is measured line by line, since horizontalAdvance knows no line
                // breaks. At 800 each line must fit without being wrapped.
                for (const QString& line : text->text().split(QLatin1Char('\n')))
                    EXPECT_GE(text->contentsRect().width(), metrics.horizontalAdvance(line)) << line.toStdString();
            }
        }
    }
}

}  // namespace
