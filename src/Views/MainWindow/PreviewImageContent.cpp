/*
 * Works out whether the editor calls for a placeholder, a comparison or the canvas, and builds the
 * matching stack of preview layers. Editor and workspace signals run into refresh(), which derives
 * the whole view from the models, so no slot needs to know what changed. Input goes the other way:
 * callbacks of the overlays call the editor, and its signals bring the result back through
 * refresh(). Because refresh() runs often, the photo and the layer stack are compared with what is
 * already there before they are replaced.
 */
#include "Views/MainWindow/PreviewImageContent.h"

#include "Platform/L10n.h"
#include "Platform/RawValue.h"
#include "Views/Editor/CropFrameOverlay.h"
#include "Views/Editor/ZoomablePreview.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/SymbolIcon.h"
#include "Views/Shell/ToneLabel.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <cmath>

namespace quill {

namespace {

// Rounds to whole pixels, so 1919.6 becomes 1920 and 0.4 becomes 0. Negative, infinite and NaN
// sides give 0, as rounding the last two has no usable integer result.
QSize pixelSize(Size size) {
    const auto side = [](double v) { return std::isfinite(v) && v > 0 ? int(std::lround(v)) : 0; };
    return {side(size.width), side(size.height)};
}

// A symbol at 40 pt in the muted ink, redrawn for the widget's palette.
class PlaceholderSymbol final : public QLabel {
public:
    explicit PlaceholderSymbol(QWidget* parent) : QLabel(parent) {
        setAlignment(Qt::AlignCenter);
        refresh();
    }
    void setSymbol(const QString& name) {
        if (name == name_) return;
        name_ = name;
        refresh();
    }
    const QString& symbol() const { return name_; }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // The colour is baked into the pixmap, so a new palette shows only after a redraw.
        if (event->type() == QEvent::PaletteChange) refresh();
    }

private:
    void refresh() {
        setPixmap(SymbolIcon::pixmap(name_, AppTheme::inkMuted().resolve(palette()), 40, devicePixelRatioF()));
    }
    QString name_ = QStringLiteral("photo");
};

}  // namespace

// ---- the placeholder ----

class PreviewImageContent::Placeholder final : public QWidget {
public:
    explicit Placeholder(QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setSpacing(10);
        // This stretch and the equal one at the end keep the symbol and text together at
        // mid-height.
        layout->addStretch(1);
        symbol_ = new PlaceholderSymbol(this);
        layout->addWidget(symbol_, 0, Qt::AlignHCenter);
        text_ = new ToneLabel(QString(), AppTheme::inkMuted(), AppTheme::bodyFont(), this);
        text_->setAlignment(Qt::AlignCenter);
        text_->setWordWrap(true);
        // As wide as the area, centred by its own alignment: a wrapping label given
        // only its preferred width would wrap early and be cut to one line's height.
        layout->addWidget(text_);
        layout->addStretch(1);
        setFailure(std::nullopt);
    }
    // The invitation to choose a photo, or the failure to open `failed`.
    void setFailure(const std::optional<QString>& failed, const QString& reasonKey = {}) {
        symbol_->setSymbol(failed ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("photo"));
        if (!failed) return text_->setText(L10n::text("mac.selectPhotoStrip"));
        // One line each for the message, the file's name without its folder and, if there is a key
        // for it, the reason.
        QString shown = L10n::text("status.fileLoadFailed") + QLatin1Char('\n') + QFileInfo(*failed).fileName();
        if (!reasonKey.isEmpty()) shown += QLatin1Char('\n') + L10n::text(reasonKey);
        text_->setText(shown);
    }
    QString text() const { return text_->text(); }

private:
    PlaceholderSymbol* symbol_ = nullptr;
    ToneLabel* text_ = nullptr;
};

// ---- pure state ----

PreviewImageContent::State PreviewImageContent::contentState(const EditorViewModel& editor) {
    // Comparison needs both images. While comparing without a "before" image the canvas is shown
    // instead, and without a preview image the placeholder is, whatever the mode.
    if (editor.isComparing() && !compareBefore(editor).isNull() && !editor.previewImage().isNull())
        return State::comparison;
    if (editor.previewImage().isNull()) return State::placeholder;
    return State::canvas;
}

// The original stands in when no separate "before" image exists. The result is null only when both
// are, which contentState() relies on.
QImage PreviewImageContent::compareBefore(const EditorViewModel& editor) {
    return editor.compareBeforeImage().isNull() ? editor.originalImage() : editor.compareBeforeImage();
}

bool PreviewImageContent::isCropMode(const EditorViewModel& editor, bool isFocusPreview) {
    return editor.selectedTool() == EditorTool::geometry && !isFocusPreview;
}

// Cannot hold together with isCropMode(), since the two need different tools.
bool PreviewImageContent::isBrushMode(const EditorViewModel& editor, bool isFocusPreview) {
    return editor.selectedTool() == EditorTool::inpaint && paints(editor.inpaintBrushMode()) &&
           !editor.isComparing() && !isFocusPreview;
}

// A hotspot is reported only under flash exposure with both coordinates set; a single coordinate
// counts as none.
std::optional<QPointF> PreviewImageContent::shownFlashHotspot(const LensBlurAdjustments& lensBlur) {
    if (lensBlur.exposureControl != LensExposureControl::flash || !lensBlur.flashHotspotX || !lensBlur.flashHotspotY)
        return std::nullopt;
    return QPointF(*lensBlur.flashHotspotX, *lensBlur.flashHotspotY);
}

QWidget* PreviewImageContent::placeholder() const { return placeholder_; }
QString PreviewImageContent::placeholderText() const { return placeholder_->text(); }

// ---- the view ----

PreviewImageContent::PreviewImageContent(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent)
    : QWidget(parent), workspace_(std::move(workspace)) {
    preview_ = new ZoomablePreview(workspace_, this);
    cropFrame_ = new CropFrameOverlay(this);
    cropFrame_->setHandleSizes(14, 28);
    cropFrame_->setInteractive(true);
    cropFrame_->hide();
    placeholder_ = new Placeholder(this);
    inpaint_ = new InpaintMaskOverlay(this);

    faces_.setBaseStrokeWidth(3);
    faces_.setColors(QColor::fromRgbF(0.98f, 0.55f, 0.12f), QColor::fromRgbF(0.55f, 0.55f, 0.55f));
    lensBlur_.setReticleSizes(44, 10);

    // Every callback reads the editor when it runs.
    faces_.onToggle = [this](const QUuid& id) {
        if (auto e = editor()) e->toggleDetectedFace(id);
    };
    inpaint_->onStrokeBegin = [this](QPointF p) {
        if (auto e = editor()) e->beginInpaintStroke({p.x(), p.y()});
    };
    inpaint_->onStrokeMove = [this](QPointF p) {
        if (auto e = editor()) e->continueInpaintStroke({p.x(), p.y()});
    };
    inpaint_->onStrokeEnd = [this] {
        if (auto e = editor()) e->endInpaintStroke();
    };
    lensBlur_.onTap = [this](QPointF p) {
        auto e = editor();
        if (!e) return;
        // A tap moves the hotspot only while the editor is setting it and the exposure is still
        // flash; otherwise it sets the focus point.
        if (e->isSettingFlashHotspot() && e->adjustments().lensBlur.exposureControl == LensExposureControl::flash)
            e->setFlashHotspot({p.x(), p.y()});
        else
            e->setLensBlurFocus({p.x(), p.y()});
    };
    compare_.onDraggingChanged = [this](bool dragging) {
        // The own state is set before the signal goes out, so the column's call back with the same
        // value returns at once.
        setCompareHandleDragging(dragging);
        emit compareHandleDraggingChanged(dragging);
    };
    connect(cropFrame_, &CropFrameOverlay::editingChanged, this, [this](bool editing) {
        if (auto e = editor()) e->setAdjustmentGestureActive(editing);
    });
    // The new crop is not applied to the frame here; it comes back through adjustmentsChanged and
    // refresh().
    connect(cropFrame_, &CropFrameOverlay::cropChanged, this,
            [this](double zoom, double offsetX, double offsetY, std::optional<double> freeAspect) {
                if (auto e = editor()) e->setCrop(zoom, offsetX, offsetY, freeAspect);
            });

    connect(workspace_.get(), &MacWorkspaceModel::isFocusPreviewChanged, this, &PreviewImageContent::refresh);
    connect(workspace_.get(), &MacWorkspaceModel::previewZoomChanged, this, &PreviewImageContent::refresh);
    if (auto e = editor()) observe(*e);
    // The connections report later changes only, so the first state is built by hand.
    refresh();
}

PreviewImageContent::~PreviewImageContent() {
    // A drag ended by the teardown reports to nobody: the column may be going too.
    compare_.onDraggingChanged = nullptr;
    // Several layers are members of this object and are destroyed before the child widget that
    // shows them. They are taken out of the preview while both still exist.
    showLayers({});
}

std::shared_ptr<EditorViewModel> PreviewImageContent::editor() const { return workspace_->editor().viewModel(); }

void PreviewImageContent::observe(const EditorViewModel& e) {
    using E = EditorViewModel;
    // One loop can connect them all because the signals share one signature; a signal with other
    // parameters needs its own connect.
    for (auto signal : {&E::previewImageChanged, &E::compareBeforeImageChanged, &E::originalImageChanged,
                        &E::isComparingChanged, &E::selectedToolChanged, &E::backgroundRemovedChanged,
                        &E::cutoutPreviewBackdropChanged, &E::faceModeChanged, &E::detectedFacesChanged,
                        &E::faceDetectionExtentChanged, &E::inpaintBrushModeChanged, &E::inpaintBrushSizeChanged,
                        &E::inpaintMaskVisibleChanged, &E::inpaintMaskOverlayChanged,
                        &E::inpaintMaskOverlayRevisionChanged, &E::adjustmentsChanged, &E::sourceFileInfoChanged,
                        &E::fullCIImageChanged, &E::previewCIImageChanged, &E::failedPhotoURLChanged})
        connect(&e, signal, this, &PreviewImageContent::refresh);
}

void PreviewImageContent::setCompareHandleDragging(bool dragging) {
    if (dragging == isCompareHandleDragging_) return;
    isCompareHandleDragging_ = dragging;
    // Panning is locked only in the comparison, where a drag of the handle would otherwise also
    // move the photo. In other states just the flag is kept, and refresh() applies it when a
    // comparison is shown.
    if (state_ == State::comparison) preview_->setPanEnabled(!dragging);
}

bool PreviewImageContent::shows(const PreviewLayer* layer) const {
    return std::find(shown_.begin(), shown_.end(), layer) != shown_.end();
}

void PreviewImageContent::refreshImage(const QImage& image) {
    // One conversion per new preview image, whatever else changes.
    const std::optional<qint64> key = image.isNull() ? std::nullopt : std::optional(image.cacheKey());
    // Copies of one QImage share a cache key, while changed pixels get a new one. A null image
    // maps to no key, so a change to "no image" is passed on once as well.
    if (key == imageKey_) return;
    imageKey_ = key;
    image_.setImage(image);
}

void PreviewImageContent::showLayers(std::vector<PreviewLayer*> layers) {
    // Order counts in this comparison: the same layers in another order are a different stack.
    if (layers == shown_) return;
    for (PreviewLayer* layer : shown_) {
        if (std::find(layers.begin(), layers.end(), layer) != layers.end()) continue;
        // Layers about to leave first end what the user is doing on them; those that stay are left
        // alone, so a refresh in mid-stroke does not break the stroke.
        if (layer == &compare_) compare_.endDrag();
        if (layer == inpaint_) inpaint_->setDrawingEnabled(false);
    }
    // All layers are taken out and added again, since stacking follows the order of adding. Going
    // from photo and faces to backdrop and photo, the photo has to be added anew after the
    // backdrop.
    for (PreviewLayer* layer : shown_) preview_->removeLayer(layer);
    shown_ = std::move(layers);
    for (PreviewLayer* layer : shown_) preview_->addLayer(layer);
}

void PreviewImageContent::refresh() {
    const std::shared_ptr<EditorViewModel> editorModel = editor();
    const State state = editorModel ? contentState(*editorModel) : State::placeholder;
    // Written before the layers change: ending a comparison drag in showLayers() can call
    // setCompareHandleDragging(), which must not switch panning back on once the state is the
    // canvas.
    state_ = state;
    placeholder_->setFailure(editorModel ? editorModel->failedPhotoURL() : std::nullopt,
                             editorModel ? editorModel->failedPhotoReason() : QString());
    placeholder_->setVisible(state == State::placeholder);
    preview_->setVisible(state != State::placeholder);
    if (!editorModel) {
        cropFrame_->hide();
        showLayers({});
        return;
    }
    const EditorViewModel& e = *editorModel;
    // Done before the placeholder return, so that a null preview image also clears the photo
    // layer, whose pixmap the column reads for the magnifier.
    refreshImage(e.previewImage());
    if (state == State::placeholder) {
        cropFrame_->hide();
        showLayers({});
        return;
    }

    const bool focus = workspace_->isFocusPreview();
    const QSize pixels = pixelSize(e.displayPixelSize());
    preview_->setImagePixelSize(pixels);
    preview_->setImageDPI(e.sourceDPI());

    // Filled in stacking order: backdrop, then the photo or the comparison, then at most one
    // overlay, as each overlay belongs to a different tool.
    std::vector<PreviewLayer*> layers;
    if (e.backgroundRemoved()) {
        backdrop_.setStyle(e.cutoutPreviewBackdrop());
        layers.push_back(&backdrop_);
    }
    // While a comparison is shown, the geometry tool alone does not bring up the crop frame.
    const bool crop = state == State::canvas && isCropMode(e, focus);
    if (state == State::comparison) {
        preview_->setSnapToFitWhenZoomDisabled(true);
        preview_->setZoomEnabled(true);
        // A refresh can arrive in the middle of a handle drag and must leave panning locked.
        preview_->setPanEnabled(!isCompareHandleDragging_);
        preview_->setScrollPanEnabled(std::nullopt);
        compare_.setImages(compareBefore(e), e.previewImage());
        // The offset is copied, not observed; this is why previewZoomChanged also leads to
        // refresh().
        compare_.setContentOffset(workspace_->previewOffset());
        layers.push_back(&compare_);
    } else {
        const bool brush = isBrushMode(e, focus);
        // Snapping first: turning zoom off snaps to fit only when it is on.
        preview_->setSnapToFitWhenZoomDisabled(crop);
        preview_->setZoomEnabled(!crop);
        // Cropping and brushing need the drag for themselves. Scrolling still pans while brushing,
        // so the user can reach other parts of a zoomed photo.
        preview_->setPanEnabled(!crop && !brush);
        preview_->setScrollPanEnabled(!crop);
        layers.push_back(&image_);
        // The canvas can be on show while the editor is comparing, if the "before" image is
        // missing, so the comparison is tested here again.
        const bool overlays = !focus && !e.isComparing();
        const EditorTool tool = e.selectedTool();
        if (overlays && !crop && tool == EditorTool::restore && e.faceMode().kind() == RestoreFaceMode::Kind::gfpgan &&
            !e.facesInOutputSpace().empty()) {
            faces_.setImagePixelSize(QSizeF(pixels));
            faces_.setFaces(e.facesForOverlay());
            layers.push_back(&faces_);
        }
        if (overlays && tool == EditorTool::inpaint) {
            inpaint_->setImagePixelSize(pixels);
            // A hidden mask is passed as a null image; the layer itself stays, because it also
            // takes the brush strokes.
            inpaint_->setMaskOverlay(e.inpaintMaskVisible() ? e.inpaintMaskOverlay() : QImage(),
                                     e.inpaintMaskOverlayRevision());
            inpaint_->setBrushRadiusImagePx(e.inpaintBrushSize());
            // With the inpaint tool but no painting mode, the layer shows the mask and takes no
            // strokes.
            inpaint_->setDrawingEnabled(brush);
            inpaint_->setErasing(e.inpaintBrushMode() == InpaintBrushMode::eraser);
            layers.push_back(inpaint_);
        }
        if (overlays && tool == EditorTool::lensBlur) {
            const LensBlurAdjustments& lens = e.adjustments().lensBlur;
            lensBlur_.setImagePixelSize(pixels);
            lensBlur_.setFocusNormalized({lens.focusX, lens.focusY});
            lensBlur_.setHotspotNormalized(shownFlashHotspot(lens));
            layers.push_back(&lensBlur_);
        }
    }
    // Comes after all the settings above, so a layer entering the preview already carries its
    // current values.
    showLayers(std::move(layers));

    if (crop) {
        const EditAdjustments& a = e.adjustments();
        cropFrame_->setImageSize(QSizeF(pixels));
        cropFrame_->setCrop(a.cropAspect, {a.cropZoom, a.cropOffsetX, a.cropOffsetY, a.cropFreeAspect});
        cropFrame_->show();
        // The crop frame is a sibling of the preview, not one of its layers, so it is lifted above
        // it explicitly.
        cropFrame_->raise();
    } else {
        cropFrame_->hide();
    }
}

// There is no layout here: the three siblings share the full rectangle, and visibility decides
// which are seen.
void PreviewImageContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QRect all = rect();
    preview_->setGeometry(all);
    cropFrame_->setGeometry(all);
    placeholder_->setGeometry(all);
}

// Returns null when there is no removed background to fill or no photo on show. Otherwise the
// caller owns the menu, and the action group and actions go with it.
std::unique_ptr<QMenu> PreviewImageContent::makeBackdropMenu() {
    const auto e = editor();
    if (!e || !e->backgroundRemoved() || state_ == State::placeholder) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    auto* group = new QActionGroup(menu.get());
    for (const auto& [style, raw] : rawValueTable(CutoutPreviewBackdrop{})) {
        QAction* action = menu->addAction(L10n::text(QStringLiteral("mac.cutoutBackdrop.") + raw));
        action->setCheckable(true);
        action->setChecked(e->cutoutPreviewBackdrop() == style);
        action->setData(QString::fromUtf8(raw));
        group->addAction(action);
        // The style is copied into the lambda under its own name, as the loop's binding ends with
        // each pass. The editor is looked up again at the click, since it may have changed while
        // the menu was open.
        connect(action, &QAction::triggered, this, [this, style = style] {
            if (auto current = editor()) current->setCutoutPreviewBackdrop(style);
        });
    }
    return menu;
}

void PreviewImageContent::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu = makeBackdropMenu();
    // An ignored event moves on to the parent widget, which may offer a menu of its own.
    if (!menu) return event->ignore();
    // exec() blocks until the menu closes, so the local pointer keeps the menu alive for as long
    // as it is open.
    menu->exec(event->globalPos());
}

}  // namespace quill
