#pragma once
#include <QObject>
#include <QSizeF>

// The zoom of a tool window's preview: the fit scale that makes the whole content
// just fit the pane, times the user's zoom factor.
//
//   displayed scale k    = max(0.0001, fitScale × zoomFactor)
//   displayed size       = (max(1, content width × k), max(1, content height × k))
//   fit                  = min(pane width / content width, pane height / content height)
//                          (no upper limit: small content is enlarged to fit); taken only
//                          when the content has both sides above 0 and the pane both above
//                          1, and stored only when it moves by more than 0.0001
//   zoomIn / zoomOut     = zoomFactor × 1.25, at most 8 / zoomFactor ÷ 1.25, at least 0.25
//
// Content sizes (in the content's own pixels) that move by less than half a pixel on
// both sides change nothing; pane sizes (in points) of 1 or less are ignored. Starts at
// fit 1, zoom 1 and no sizes; reset() returns there except for the pane size.
//
// Each property has its change signal, emitted only on a real change. Main thread.
namespace quill {

class ToolPluginPreviewZoomState final : public QObject {
    Q_OBJECT
public:
    static constexpr double kMinimumZoom = 0.25;
    static constexpr double kMaximumZoom = 8;
    static constexpr double kZoomStep = 1.25;

    explicit ToolPluginPreviewZoomState(QObject* parent = nullptr);

    double fitScale() const { return fitScale_; }
    double zoomFactor() const { return zoomFactor_; }
    QSizeF previewContainerSize() const { return previewContainerSize_; }
    QSizeF contentPixelSize() const { return contentPixelSize_; }

    double displayedScale() const;
    QSizeF displayedContentSize() const;

    void setContentPixelSize(double width, double height);
    void setContainerSize(double width, double height);
    void zoomIn();
    void zoomOut();
    // Zoom factor 1 at the current fit.
    void zoomToFit();
    void setZoomFactor(double factor);
    void recomputeFitScale();
    void reset();
    // Forgets the pane size too (an owner that is torn down for good).
    void setPreviewContainerSize(const QSizeF& size);

Q_SIGNALS:
    void fitScaleChanged();
    void zoomFactorChanged();
    void previewContainerSizeChanged();
    void contentPixelSizeChanged();

private:
    void setFitScale(double value);
    void setContent(const QSizeF& size);

    double fitScale_ = 1;
    double zoomFactor_ = 1;
    QSizeF previewContainerSize_{0, 0};
    QSizeF contentPixelSize_{0, 0};
};

}  // namespace quill
