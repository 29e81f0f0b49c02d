/*
 * Keeps one editing session of a multiple exposure and turns user edits into new layers, canvas
 * and status. load() begins a session through resetSession(), records the starting layout and asks
 * for the first preview. Later edits change layers_, signal it, bring the canvas and the zoom's
 * content size in line where geometry changed, and end in requestPreview(), whose loop reads the
 * members afresh for its render. The preview and the export have separate cancellation tokens,
 * both cancelled by cancel(), resetSession() and the destructor.
 */
#include "Tools/MultipleExposureEditorState.h"

#include "Platform/L10n.h"
#include "Platform/Observable.h"
#include "Tools/MultipleExposureGeometry.h"
#include "Tools/MultipleExposureLayerLoading.h"
#include "Tools/MultipleExposureRenderOrder.h"
#include "Tools/MultipleExposureWeights.h"
#include "Tools/ToolPluginPreviewZoomState.h"

#include <QDir>
#include <QFileInfo>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>

namespace quill {

MultipleExposureEditorState::Environment MultipleExposureEditorState::Environment::standard() {
    Environment e;
    e.now = [] { return Clock::now(); };
    e.sleep = [](std::chrono::milliseconds duration) -> QCoro::Task<> { co_await QCoro::sleepFor(duration); };
    e.render = [](std::vector<MultipleExposureRenderer::RenderInput> inputs, MultipleExposureBlendMode mode,
                  std::optional<double> maxPixel, MultipleExposureRenderCancellation token, Size canvas) {
        // The closure takes over the inputs, so they live as long as the pool job, whatever
        // happens to the caller. A render without a result becomes nullopt, which the preview loop
        // does not publish.
        return runInPool([inputs = std::move(inputs), mode, maxPixel, token, canvas]() -> std::optional<QImage> {
            auto result = MultipleExposureRenderer::renderMultipleExposure(inputs, mode, maxPixel, token, canvas);
            if (!result) return std::nullopt;
            return std::move(*result);
        });
    };
    return e;
}

// The deleter goes through deleteLater(), so dropping the last reference inside one of the
// object's own signals or callbacks does not destroy it in the middle of that call. cancel() uses
// shared_from_this() and so needs an object made here.
std::shared_ptr<MultipleExposureEditorState> MultipleExposureEditorState::create(Environment environment) {
    return std::shared_ptr<MultipleExposureEditorState>(new MultipleExposureEditorState(std::move(environment)),
                                                        [](MultipleExposureEditorState* s) { s->deleteLater(); });
}

MultipleExposureEditorState::MultipleExposureEditorState(Environment environment)
    : environment_(std::move(environment)), zoom_(new ToolPluginPreviewZoomState(this)) {}

// A preview loop still suspended finds its QPointer null when it resumes and returns without
// touching members.
MultipleExposureEditorState::~MultipleExposureEditorState() {
    if (previewCancellation_) previewCancellation_->cancel();
    if (exportCancellation_) exportCancellation_->cancel();
    previewLoopTask_.cancel();
}

std::optional<std::size_t> MultipleExposureEditorState::selectedLayerIndex() const {
    if (!selectedLayerID_) return std::nullopt;
    for (std::size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i].id == *selectedLayerID_) return i;
    return std::nullopt;
}

const MultipleExposureLayer* MultipleExposureEditorState::selectedLayer() const {
    const auto index = selectedLayerIndex();
    return index ? &layers_[*index] : nullptr;
}

// The pointer leads into layers_ and is stale once setLayers() replaces the vector. Writing
// through it bypasses setLayers(), so the caller has to emit layersChanged itself.
MultipleExposureLayer* MultipleExposureEditorState::mutableSelectedLayer() {
    const auto index = selectedLayerIndex();
    return index ? &layers_[*index] : nullptr;
}

void MultipleExposureEditorState::setLayers(std::vector<MultipleExposureLayer> layers, bool alwaysNotify) {
    if (!alwaysNotify && layers == layers_) return;
    layers_ = std::move(layers);
    Q_EMIT layersChanged();
}

void MultipleExposureEditorState::setCanvasSize(Size size) {
    if (setIfChanged(canvasSize_, size)) Q_EMIT canvasSizeChanged();
}

void MultipleExposureEditorState::setRenderingPreview(bool rendering) {
    if (setIfChanged(isRenderingPreview_, rendering)) Q_EMIT isRenderingPreviewChanged();
}

void MultipleExposureEditorState::setExporting(bool exporting) {
    if (setIfChanged(isExporting_, exporting)) Q_EMIT isExportingChanged();
}

void MultipleExposureEditorState::setSelectedLayerID(std::optional<QUuid> id) {
    if (setIfChanged(selectedLayerID_, id)) Q_EMIT selectedLayerIDChanged();
}

// Both values are stored before the one signal. The two calls stay separate statements because
// joining them with || would skip the second whenever the message changed.
void MultipleExposureEditorState::setStatus(std::optional<QString> message, bool isError) {
    const bool a = setIfChanged(statusMessage_, std::move(message));
    const bool b = setIfChanged(isErrorStatus_, isError);
    if (a || b) Q_EMIT statusChanged();
}

void MultipleExposureEditorState::setContentSizeToCanvas() {
    zoom_->setContentPixelSize(canvasSize_.width, canvasSize_.height);
}

// Replaces the session with the images at `paths`. Files that do not load are left out, and with
// fewer than two remaining the session stays empty with an error status.
void MultipleExposureEditorState::load(const QStringList& paths) {
    resetSession();
    std::vector<MultipleExposureLayer> loaded;
    for (const QString& path : paths)
        if (auto layer = loadMultipleExposureLayer(path)) loaded.push_back(std::move(*layer));
    if (loaded.size() < 2) {
        setStatus(L10n::text("multipleExposure.loadFailed"), true);
        setLayers({});
        return;
    }
    MultipleExposureLayout layout = arrangeLoadedLayers(std::move(loaded));
    setCanvasSize(layout.canvasSize);
    // Read before the move in the next statement empties layout.layers.
    const QUuid first = layout.layers.front().id;
    setLayers(std::move(layout.layers));
    setSelectedLayerID(first);
    // At least two layers loaded, so `paths` cannot be empty here. The folder is that of the first
    // path, even if that file itself was left out.
    sourceFolder_ = QFileInfo(paths.front()).absolutePath();
    // Taken after arranging, this is the state resetPositions() returns to and canResetPositions()
    // compares with.
    initialCanvasSize_ = canvasSize_;
    for (const MultipleExposureLayer& layer : layers_) {
        initialOffsets_.insert(layer.id, layer.offset);
        initialScales_.insert(layer.id, layer.scale);
    }
    setContentSizeToCanvas();
    zoom_->setZoomFactor(1);
    zoom_->recomputeFitScale();
    requestPreview(false);
}

void MultipleExposureEditorState::setOpacity(double value) {
    MultipleExposureLayer* layer = mutableSelectedLayer();
    if (!layer) return;
    // The result lies in 0 to 1: 1.7 becomes 1 and -0.3 becomes 0. NaN fails the comparison and
    // also becomes 0, which std::min alone would not ensure.
    layer->opacity = value > 0 ? std::min(value, 1.0) : 0;
    Q_EMIT layersChanged();
    requestPreview(false);
}

void MultipleExposureEditorState::setScale(double value) {
    MultipleExposureLayer* layer = mutableSelectedLayer();
    if (!layer) return;
    // Limited to 0 to 2 in the same way, NaN included.
    layer->scale = value > 0 ? std::min(value, 2.0) : 0;
    Q_EMIT layersChanged();
    refitCanvas();
    requestPreview(false);
}

// While dragging, the canvas stays as it is and previews are throttled. The final call, with
// `dragging` false, refits the canvas and asks for an immediate preview.
void MultipleExposureEditorState::setOffset(bool dragging, Point point) {
    MultipleExposureLayer* layer = mutableSelectedLayer();
    if (!layer) return;
    layer->offset = point;
    Q_EMIT layersChanged();
    if (!dragging) refitCanvas();
    requestPreview(!dragging);
}

void MultipleExposureEditorState::refitCanvas() {
    // The layers are stored even if the canvas keeps its size; only the canvas and zoom updates
    // are skipped then. Layer pointers obtained earlier must not be used after this.
    MultipleExposureLayout layout = unionOfLayerRects(layers_, canvasSize_);
    setLayers(std::move(layout.layers));
    if (layout.canvasSize == canvasSize_) return;
    setCanvasSize(layout.canvasSize);
    setContentSizeToCanvas();
}

// Moves the layers at `sources` in front of the one at `destination`, an index into the list
// before the move. Moved layers keep their relative order.
void MultipleExposureEditorState::moveLayers(const std::set<std::size_t>& sources, std::size_t destination) {
    std::vector<MultipleExposureLayer> moved;
    std::vector<MultipleExposureLayer> rest;
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        // Counting only the layers that stay corrects for those taken out below the destination.
        // Moving index 0 of A B C D to 3 finds B and C in `rest`, so A goes in at 2: B C A D.
        if (i == destination) insertAt = rest.size();
        (sources.contains(i) ? moved : rest).push_back(layers_[i]);
    }
    if (destination >= layers_.size()) insertAt = rest.size();
    rest.insert(rest.begin() + std::ptrdiff_t(insertAt), moved.begin(), moved.end());
    setLayers(std::move(rest));
    requestPreview(false);
}

// Entering normal mode saves the opacities and sets them to 1; leaving it restores them, so
// opacities edited in normal mode are dropped. Switches between the other modes leave them alone.
void MultipleExposureEditorState::setBlendMode(MultipleExposureBlendMode mode) {
    if (mode == blendMode_) return;
    std::vector<MultipleExposureLayer> layers = layers_;
    if (mode == MultipleExposureBlendMode::normal) {
        savedOpacitiesBeforeNormal_.clear();
        for (MultipleExposureLayer& layer : layers) {
            savedOpacitiesBeforeNormal_.insert(layer.id, layer.opacity);
            layer.opacity = 1;
        }
    } else if (blendMode_ == MultipleExposureBlendMode::normal) {
        // A layer without a saved value, as after a load made in normal mode, gets 1.
        for (MultipleExposureLayer& layer : layers) layer.opacity = savedOpacitiesBeforeNormal_.value(layer.id, 1.0);
        savedOpacitiesBeforeNormal_.clear();
    }
    // Observers of layersChanged still see the old mode here; blendModeChanged follows once both
    // are updated.
    setLayers(std::move(layers));
    blendMode_ = mode;
    Q_EMIT blendModeChanged();
    requestPreview(false);
}

// Sets the opacities from the layers' exposure data. The four lists run parallel to layers_, so a
// weight is matched to its layer by index. Without weights only the status changes.
void MultipleExposureEditorState::applyExifWeights() {
    std::vector<bool> transparent;
    std::vector<std::optional<double>> seconds;
    std::vector<std::optional<int>> iso;
    std::vector<std::optional<double>> aperture;
    for (const MultipleExposureLayer& layer : layers_) {
        transparent.push_back(layer.hasTransparency);
        seconds.push_back(layer.exposureSeconds);
        iso.push_back(layer.iso);
        aperture.push_back(layer.aperture);
    }
    const auto weights = exifExposureWeights(transparent, seconds, iso, aperture);
    if (!weights) {
        setStatus(L10n::text("multipleExposure.exifMissing"), true);
        return;
    }
    std::vector<MultipleExposureLayer> layers = layers_;
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (!layers[i].hasTransparency) layers[i].opacity = (*weights)[i];
    setLayers(std::move(layers));
    clearStatus();
    requestPreview(false);
}

// Stops the running work and tells the owner, leaving the layers in place. activeLoop_ is not
// touched, since the loop clears it on its way out.
void MultipleExposureEditorState::cancel() {
    if (previewCancellation_) previewCancellation_->cancel();
    if (exportCancellation_) exportCancellation_->cancel();
    previewLoopTask_.cancel();
    if (onCancel) {
        // The callback may reset this state or drop the last outside reference.
        const auto keep = shared_from_this();
        // Called through a copy, because reset() assigns nullptr to onCancel and would destroy the
        // function while it runs.
        const auto callback = onCancel;
        callback();
    }
}

// Clears what belongs to the loaded images, for load() and reset() alike. The blend mode, source
// folder and callbacks survive it.
void MultipleExposureEditorState::resetSession() {
    // A render still in flight compares this ID when it returns and drops its image.
    sessionID_ = QUuid::createUuid();
    if (previewCancellation_) previewCancellation_->cancel();
    previewCancellation_.reset();
    if (exportCancellation_) exportCancellation_->cancel();
    exportCancellation_.reset();
    previewLoopTask_.cancel();
    previewLoopTask_ = TaskHandle();
    // Lets the next request start a loop at once, while the old one is still unwinding. The old
    // loop then finds a different identity and leaves the new one's state alone.
    activeLoop_.reset();
    previewDirty_ = false;
    previewGeneration_ += 1;
    setLayers({});
    setSelectedLayerID(std::nullopt);
    setCanvasSize({});
    if (!previewImage_.isNull()) {
        previewImage_ = QImage();
        Q_EMIT previewImageChanged();
    }
    setRenderingPreview(false);
    clearStatus();
    initialCanvasSize_ = {};
    initialOffsets_.clear();
    initialScales_.clear();
    savedOpacitiesBeforeNormal_.clear();
    // With no earlier start recorded, the first preview of the next session does not wait for the
    // throttle.
    lastPreviewStart_.reset();
}

void MultipleExposureEditorState::reset() {
    resetSession();
    sourceFolder_.reset();
    onExportSuccess = nullptr;
    onCancel = nullptr;
    if (blendMode_ != MultipleExposureBlendMode::weighted) {
        // Assigned directly, since setBlendMode() would also request a preview for the emptied
        // session.
        blendMode_ = MultipleExposureBlendMode::weighted;
        Q_EMIT blendModeChanged();
    }
    zoom_->reset();
    zoom_->setPreviewContainerSize({0, 0});
    setExporting(false);
}

// Layout commands.

void MultipleExposureEditorState::cropToOverlap() {
    // Layers without a common area leave the canvas as it was and set an error status.
    const auto r = intersectionOfLayerRects(layers_);
    if (!r) {
        setStatus(L10n::text("multipleExposure.cropEmptyIntersection"), true);
        return;
    }
    // Differences under half a pixel count as none. For a 4000 × 3000 canvas, an overlap starting
    // at x = 0.3 and 3999.8 wide over the full height changes nothing.
    if (std::abs(r->minX()) < 0.5 && std::abs(r->minY()) < 0.5 && std::abs(r->width - canvasSize_.width) < 0.5 &&
        std::abs(r->height - canvasSize_.height) < 0.5) {
        clearStatus();
        return;
    }
    // Offsets and canvas come from the same layout and have to be applied together, or the layers
    // would sit wrongly on the canvas.
    MultipleExposureLayout layout = shiftLayerOffsets(layers_, *r);
    setLayers(std::move(layout.layers));
    setCanvasSize(layout.canvasSize);
    clearStatus();
    setContentSizeToCanvas();
    requestPreview(false);
}

void MultipleExposureEditorState::fitCanvasToLayers() {
    if (layers_.empty()) return;
    MultipleExposureLayout layout = fitUnionOfLayerRects(layers_);
    setLayers(std::move(layout.layers));
    setCanvasSize(layout.canvasSize);
    clearStatus();
    setContentSizeToCanvas();
    requestPreview(false);
}

// Restores scales, offsets and canvas as they were after loading; opacities, layer order and blend
// mode stay. An empty initial canvas means that no load has succeeded.
void MultipleExposureEditorState::resetPositions() {
    if (layers_.empty() || initialCanvasSize_ == Size{}) return;
    // Set before the loop because centredLayerOffset() is given canvasSize_ for layers without a
    // recorded offset.
    setCanvasSize(initialCanvasSize_);
    std::vector<MultipleExposureLayer> layers = layers_;
    for (MultipleExposureLayer& layer : layers) {
        layer.scale = initialScales_.value(layer.id, 1.0);
        const auto offset = initialOffsets_.constFind(layer.id);
        layer.offset = offset != initialOffsets_.cend() ? *offset : centredLayerOffset(layer, canvasSize_);
    }
    setLayers(std::move(layers));
    clearStatus();
    setContentSizeToCanvas();
    zoom_->setZoomFactor(1);
    zoom_->recomputeFitScale();
    requestPreview(false);
}

// Normal mode does not offer the crop, but cropToOverlap() itself does not check the mode.
bool MultipleExposureEditorState::canCropToOverlap() const {
    return blendMode_ != MultipleExposureBlendMode::normal && canvasDiffersFromOverlap(layers_, canvasSize_);
}

// Performs the fit on the side and reports whether applying it would change something. Canvas
// sizes are compared exactly, offsets with half a pixel of tolerance.
bool MultipleExposureEditorState::canFitCanvasToLayers() const {
    if (layers_.empty()) return false;
    const MultipleExposureLayout fitted = fitUnionOfLayerRects(layers_);
    if (!(fitted.canvasSize == canvasSize_)) return true;
    // Comparing by index relies on the fit returning the layers in the same order and number.
    for (std::size_t i = 0; i < layers_.size(); ++i)
        if (std::abs(fitted.layers[i].offset.x - layers_[i].offset.x) > 0.5 ||
            std::abs(fitted.layers[i].offset.y - layers_[i].offset.y) > 0.5)
            return true;
    return false;
}

bool MultipleExposureEditorState::canResetPositions() const {
    if (layers_.empty() || initialCanvasSize_ == Size{}) return false;
    if (!(canvasSize_ == initialCanvasSize_)) return true;
    for (const MultipleExposureLayer& layer : layers_) {
        // A scale of 1.0005 against an initial 1 still counts as unchanged, while 1.01 does not.
        if (std::abs(layer.scale - initialScales_.value(layer.id, 1.0)) > 0.001) return true;
        const auto offset = initialOffsets_.constFind(layer.id);
        // A layer without a recorded offset counts as moved, since a reset would centre it.
        if (offset == initialOffsets_.cend()) return true;
        if (std::abs(layer.offset.x - offset->x) > 0.5 || std::abs(layer.offset.y - offset->y) > 0.5) return true;
    }
    return false;
}

std::vector<MultipleExposureRenderer::RenderInput> MultipleExposureEditorState::makeRenderInputs(bool preview) const {
    // `preview` is true from the preview loop and false for an export; both use the current layers
    // and mode.
    return multipleExposureRenderInputs(layers_, blendMode_, preview);
}

}  // namespace quill
