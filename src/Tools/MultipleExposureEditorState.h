#pragma once
#include "Platform/Cancellation.h"
#include "Platform/Tasks.h"
#include "Tools/MultipleExposureBlendMode.h"
#include "Tools/MultipleExposureLayer.h"
#include "Tools/MultipleExposureRenderer.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <qcoro/qcorotask.h>

// The model behind the multiple-exposure tool window: the layers of the current
// session (the first on top), the selection, the blend mode, the canvas, the status
// line and the bookkeeping of the live preview. The editor view binds to it; the
// window opener keeps the one instance while the window is open.
//
// LOAD (synchronous; the caller shows a busy cursor). The previous session is
// discarded; each path is read with loadMultipleExposureLayer (unreadable ones are
// skipped silently); fewer than two layers give no layers and the error
// "multipleExposure.loadFailed"; else arrangeLoadedLayers (equal weights, canvas of
// the largest sides, each layer centred), the first layer selected, the source
// folder = the first path's folder, the initial canvas, offsets and scales noted,
// the zoom's content size set at zoom 1, and a preview requested.
//
// EDITS (no selected layer: nothing). setOpacity keeps 0…1, setScale 0…2 (≤ 0 and
// NaN give 0) and refits the canvas; setOffset stores the point unrounded and refits
// only when the drag is over. setBlendMode: entering `normal` puts every opacity
// aside and sets them to 1; leaving it puts them back (1 for none); the same mode
// again does nothing. applyExifWeights gives each opaque layer its capture weight, or
// the error "multipleExposure.exifMissing". moveLayers moves the rows at `sources`
// before the row at `destination` (at the end for the count). Every change to the
// picture requests a preview.
//
// LAYOUT. cropToOverlap (a difference below 0.5 px is none: clears the status
// only; no overlap: "multipleExposure.cropEmptyIntersection"), fitCanvasToLayers,
// resetPositions (initial canvas, scales and offsets; zoom 1), and their tests:
// canCropToOverlap (never in `normal`; a difference of 0.5 or more counts),
// canFitCanvasToLayers and canResetPositions (offsets differ above 0.5 px, scales
// above 0.001, canvas sizes exactly).
//
// PREVIEW. requestPreview raises the generation and marks a preview wanted; an
// immediate request, or one 70 ms or more after the last preview render started,
// cancels that render (a younger one is left to finish and its result dropped).
// One main-thread loop per state (held weakly) renders at most 1600 px on the
// longer side, starts renders at least 70 ms apart (measured on the monotonic
// clock; only the first render of an immediate loop skips the wait) and publishes a
// result only when the session and the generation did not move meanwhile; the
// zoom's content size is then the full canvas size. A loop that ends clears the
// loop handle and the rendering flag only while they are still its own, so a loop
// of a discarded session never clears a newer loop's.
//
// The preview's render token and the export's are separate: preview requests never
// cancel an export; starting an export cancels a running preview render; cancel()
// and resetSession() cancel both.
//
// Signals fire only on a real change (layers compare as MultipleExposureLayer's ==;
// an in-place change of one layer always notifies). Main thread only; renders run on
// the pixel pool through the environment, which tests replace.
namespace quill {

class ToolPluginPreviewZoomState;

class MultipleExposureEditorState final : public QObject, public std::enable_shared_from_this<MultipleExposureEditorState> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPreviewThrottle{70};
    static constexpr double kPreviewMaxPixel = 1600;

    using Clock = std::chrono::steady_clock;
    // What the state needs from the outside world; tests give a fake clock, sleep and
    // renderer.
    struct Environment {
        std::function<Clock::time_point()> now;
        std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep;
        std::function<QFuture<std::optional<QImage>>(std::vector<MultipleExposureRenderer::RenderInput>,
                                                     MultipleExposureBlendMode, std::optional<double>,
                                                     MultipleExposureRenderCancellation, Size)>
            render;
        static Environment standard();
    };

    // States are shared: the export and every queued callback hold one strongly; the
    // last holder deletes it later on the main thread.
    static std::shared_ptr<MultipleExposureEditorState> create(Environment environment = Environment::standard());
    ~MultipleExposureEditorState() override;

    const std::vector<MultipleExposureLayer>& layers() const { return layers_; }
    std::optional<QUuid> selectedLayerID() const { return selectedLayerID_; }
    MultipleExposureBlendMode blendMode() const { return blendMode_; }
    Size canvasSize() const { return canvasSize_; }
    const QImage& previewImage() const { return previewImage_; }
    ToolPluginPreviewZoomState* zoom() const { return zoom_; }
    bool isRenderingPreview() const { return isRenderingPreview_; }
    bool isExporting() const { return isExporting_; }
    std::optional<QString> statusMessage() const { return statusMessage_; }
    bool isErrorStatus() const { return isErrorStatus_; }
    std::optional<QString> sourceFolder() const { return sourceFolder_; }
    QUuid sessionID() const { return sessionID_; }
    std::int64_t previewGeneration() const { return previewGeneration_; }
    bool hasPreviewLoop() const { return activeLoop_.has_value(); }

    std::optional<std::size_t> selectedLayerIndex() const;
    const MultipleExposureLayer* selectedLayer() const;

    void load(const QStringList& paths);
    void setSelectedLayerID(std::optional<QUuid> id);
    void setOpacity(double value);
    void setScale(double value);
    void setOffset(bool dragging, Point point);
    void refitCanvas();
    void moveLayers(const std::set<std::size_t>& sources, std::size_t destination);
    void setBlendMode(MultipleExposureBlendMode mode);
    void applyExifWeights();
    void cancel();
    void reset();
    void resetSession();
    void setStatus(std::optional<QString> message, bool isError);
    void clearStatus() { setStatus(std::nullopt, false); }

    void cropToOverlap();
    void fitCanvasToLayers();
    void resetPositions();
    bool canCropToOverlap() const;
    bool canFitCanvasToLayers() const;
    bool canResetPositions() const;

    void requestPreview(bool immediate);
    std::vector<MultipleExposureRenderer::RenderInput> makeRenderInputs(bool preview) const;

    // Callbacks installed by the window opener.
    std::function<void(const QString& path)> onExportSuccess;
    std::function<void()> onCancel;

    // For the export: the full-size render with its own token (a running preview
    // render is cancelled), and the export's flag.
    struct ExportRender {
        QFuture<std::optional<QImage>> image;
        MultipleExposureRenderCancellation token;
    };
    ExportRender startExportRender();
    void setExporting(bool exporting);
    const Environment& environment() const { return environment_; }

Q_SIGNALS:
    void layersChanged();
    void selectedLayerIDChanged();
    void blendModeChanged();
    void canvasSizeChanged();
    void previewImageChanged();
    void isRenderingPreviewChanged();
    void isExportingChanged();
    void statusChanged();

private:
    explicit MultipleExposureEditorState(Environment environment);
    QCoro::Task<> previewLoop(bool immediate, std::uint64_t loopID, CancellationToken task);
    void setLayers(std::vector<MultipleExposureLayer> layers, bool alwaysNotify = false);
    void setCanvasSize(Size size);
    void setRenderingPreview(bool rendering);
    void setContentSizeToCanvas();
    MultipleExposureLayer* mutableSelectedLayer();

    Environment environment_;
    std::vector<MultipleExposureLayer> layers_;
    std::optional<QUuid> selectedLayerID_;
    MultipleExposureBlendMode blendMode_ = MultipleExposureBlendMode::weighted;
    Size canvasSize_;
    QImage previewImage_;
    ToolPluginPreviewZoomState* zoom_;
    bool isRenderingPreview_ = false;
    bool isExporting_ = false;
    std::optional<QString> statusMessage_;
    bool isErrorStatus_ = false;
    std::optional<QString> sourceFolder_;

    TaskHandle previewLoopTask_;
    std::optional<std::uint64_t> activeLoop_;
    std::uint64_t loopCounter_ = 0;
    bool previewDirty_ = false;
    std::int64_t previewGeneration_ = 0;
    QUuid sessionID_ = QUuid::createUuid();
    std::optional<MultipleExposureRenderCancellation> previewCancellation_;
    std::optional<MultipleExposureRenderCancellation> exportCancellation_;
    std::optional<Clock::time_point> lastPreviewStart_;
    Size initialCanvasSize_;
    QHash<QUuid, Point> initialOffsets_;
    QHash<QUuid, double> initialScales_;
    QHash<QUuid, double> savedOpacitiesBeforeNormal_;
};

}  // namespace quill
