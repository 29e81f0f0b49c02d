/*
 * Turns pointer, wheel and gesture input into zoom states for the workspace and paints the layers
 * through a displayed copy of the transform. Handlers take the workspace's current state, change a
 * copy and hand it back; the previewZoomChanged signal then leads to zoomChanged, which copies the
 * result into displayed_ or eases towards it. Pan limits use the workspace's values, whereas
 * painting and hit testing use displayed_, so clicks match what is on screen. lastFitMode_ ties
 * the two halves together: a handler that fits the photo itself sets it beforehand, so that
 * zoomChanged does not refresh the fit again.
 */
#include "Views/Editor/ZoomablePreview.h"

#include "Views/Editor/PreviewGeometry.h"

#include <QGestureEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QScreen>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quill {
namespace {

using Animation = MacWorkspaceModel::ZoomAnimation;
constexpr Animation pinchEndAnimation{MacWorkspaceModel::ZoomCurve::easeOut, 0.15};
constexpr Animation doubleClickAnimation{MacWorkspaceModel::ZoomCurve::easeOut, 0.2};
constexpr Animation zoomOffAnimation{MacWorkspaceModel::ZoomCurve::easeOut, 0.15};
constexpr double dragThreshold = 8;  // points before a press becomes a pan
constexpr double panMargin = 0.02;   // the scale must exceed the fit by this to pan

// Falls back from the widget's screen to the primary one, then to a constant; a reported ratio
// below 1 counts as 1.
double screenFactor(const QWidget& widget) {
    const QScreen* screen = widget.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? std::max(1.0, screen->devicePixelRatio()) : previewFallbackScreenFactor;
}

}  // namespace

// The workspace must not be null. lastFitMode_ reads it through the member, since the parameter
// has been moved from; this relies on workspace_ being declared before lastFitMode_.
ZoomablePreview::ZoomablePreview(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent)
    : QWidget(parent), workspace_(std::move(workspace)), lastFitMode_(workspace_->previewFitMode()) {
    // Without tracking, moves would arrive only while a button is down and the layers would get no
    // hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    grabGesture(Qt::PinchGesture);
    displayed_ = {workspace_->previewScale(), workspace_->previewOffset()};
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    // The animation carries only a progress from 0 to 1. The target is read from the workspace at
    // each tick, so a target that changes midway is still reached. From scale 0.5 towards 1.0, t =
    // 0.5 displays 0.75.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        const double scale = workspace_->previewScale();
        const QSizeF offset = workspace_->previewOffset();
        displayed_.scale = animateFrom_.scale + (scale - animateFrom_.scale) * t;
        displayed_.offset = animateFrom_.offset + (offset - animateFrom_.offset) * t;
        update();
    });
    connect(animation_, &QVariantAnimation::finished, this, qOverload<>(&QWidget::update));  // smooth at rest
    connect(workspace_.get(), &MacWorkspaceModel::previewZoomChanged, this, &ZoomablePreview::zoomChanged);
}

ZoomablePreview::~ZoomablePreview() = default;

// ---- inputs ----

void ZoomablePreview::setImagePixelSize(QSize pixelSize) {
    if (pixelSize == pixelSize_) return;
    pixelSize_ = pixelSize;
    // Outside fit mode, switching it on makes zoomChanged see a transition and refresh the fit. In
    // fit mode there is no transition to see, so the refresh is called directly.
    if (!workspace_->previewFitMode()) {
        PreviewZoomState next = workspace_->previewZoom();
        next.fitMode = true;
        apply(next);  // refreshes the fit for the remembered size
    } else {
        refreshFit(rememberedSize());
    }
    update();
}

void ZoomablePreview::setImageDPI(double dpi) {
    if (dpi == dpi_) return;
    dpi_ = dpi;
    // Outside fit mode this updates only the workspace's fit value; the user's scale and offset
    // stay.
    refreshFit(rememberedSize());
    update();
}

void ZoomablePreview::setZoomEnabled(bool enabled) {
    if (enabled == zoomEnabled_) return;
    zoomEnabled_ = enabled;
    // pinchEnded returns early while zoom is off, so it could not clear the flag, and canPan()
    // would then stay false.
    if (!enabled) isPinching_ = false;
    if (!enabled && snapToFitWhenZoomDisabled_) {
        PreviewZoomState next = workspace_->previewZoom();
        next.fitMode = true;
        lastFitMode_ = true;  // the refresh below is the reaction
        const double fit = previewFitScale(pointSize(), QSizeF(size()));
        // This path does not go through refreshFit, so it has to remember the container size
        // itself, under the same condition.
        if (size().width() > 1 && size().height() > 1) latestContainerSize_ = size();
        workspace_->setPreviewFitZoom(fit);
        next.scale = std::max(minPreviewScale, fit);
        next.offset = QSizeF(0, 0);
        panStart_ = QSizeF(0, 0);
        apply(next, zoomOffAnimation);
    }
}

void ZoomablePreview::setPanEnabled(bool enabled) {
    panEnabled_ = enabled;
    if (!enabled) isPanning_ = false;
}

// The caller must remove a layer before destroying it, because only a raw pointer is kept. Later
// layers are painted on top and are asked first about a press.
void ZoomablePreview::addLayer(PreviewLayer* layer) {
    layers_.push_back(layer);
    layer->attach(this, this);
    update();
}

void ZoomablePreview::removeLayer(PreviewLayer* layer) {
    std::erase(layers_, layer);
    // A layer that has since been attached to another host keeps that host.
    if (layer->host() == this) layer->attach(nullptr, nullptr);
    // Otherwise the next move or release would go to a layer that may no longer exist. The press
    // itself goes on and can still become a pan.
    if (grabbed_ == layer) grabbed_ = nullptr;
    update();
}

// ---- geometry ----

QSizeF ZoomablePreview::pointSize() const { return previewPointSize(QSizeF(pixelSize_), dpi_, screenFactor(*this)); }

double ZoomablePreview::currentFit() const { return previewFitScale(pointSize(), QSizeF(size())); }

bool ZoomablePreview::canPan() const {
    // With a fit of 0.5 the scale has to pass 0.52. The workspace's scale counts, so during easing
    // the target decides, not what is displayed.
    return zoomEnabled_ && panEnabled_ && !isPinching_ && workspace_->previewScale() > currentFit() + panMargin;
}

QPointF ZoomablePreview::contentPoint(QPointF containerPoint) const {
    return previewContentPoint(containerPoint, pointSize(), displayed_.scale, displayed_.offset, QSizeF(size()));
}

QRectF ZoomablePreview::containerRect(const QRectF& contentRect) const {
    const QSizeF p = pointSize();
    const QSizeF c(size());
    // The same floor as in paintEvent, so the area computed matches the area painted.
    const double k = std::max(displayed_.scale, 0.001);
    return QRectF(previewContainerPoint(contentRect.topLeft(), p, k, displayed_.offset, c),
                  previewContainerPoint(contentRect.bottomRight(), p, k, displayed_.offset, c));
}

void ZoomablePreview::repaintContent(const QRectF& contentRect) {
    // An empty rectangle stands for the whole widget, not for nothing.
    if (contentRect.isEmpty()) return update();
    // A pixel more on every side for antialiased edges.
    update(containerRect(contentRect).toAlignedRect().adjusted(-1, -1, 1, 1));
}

QSize ZoomablePreview::rememberedSize() const {
    // Testing the width is enough: a size is stored only when both sides exceed 1, and the initial
    // QSize is invalid, with a width of -1.
    return latestContainerSize_.width() > 1 ? latestContainerSize_ : size();
}

// Computes the fit for the container and publishes it; only in fit mode does it also set the scale
// and centre the photo. The scale has a floor that the published fit does not: a fit of 0.03 is
// reported as such, while the scale becomes 0.05.
void ZoomablePreview::refreshFit(QSize proposed, Animation animation) {
    if (proposed.width() > 1 && proposed.height() > 1) latestContainerSize_ = proposed;
    const QSize container = proposed.width() > 1 ? proposed : latestContainerSize_;
    const double fit = previewFitScale(pointSize(), QSizeF(container));
    PreviewZoomState next = workspace_->previewZoom();
    if (next.fitMode) {
        next.scale = std::max(minPreviewScale, fit);
        next.offset = QSizeF(0, 0);
    }
    // Published before the state is applied, so that whoever reacts to the zoom change already
    // reads the new fit.
    workspace_->setPreviewFitZoom(fit);
    apply(next, animation);
}

void ZoomablePreview::apply(const PreviewZoomState& next, Animation animation) {
    workspace_->applyPreviewZoom(next, animation);
}

void ZoomablePreview::zoomChanged() {
    const Animation hint = workspace_->previewZoomAnimation();
    const bool fitMode = workspace_->previewFitMode();
    const bool turnedOn = fitMode && !lastFitMode_;
    // Updated before the refresh below, because that refresh can come back here through the signal
    // and must not find the same transition again.
    lastFitMode_ = fitMode;
    if (hint.curve != MacWorkspaceModel::ZoomCurve::none && hint.seconds > 0 && isVisible()) {
        // Starting from what is displayed, not from the previous target, keeps the picture from
        // jumping when one easing interrupts another. It has to be set before start(), since the
        // ticks interpolate from it.
        animateFrom_ = displayed_;
        animation_->stop();
        animation_->setDuration(static_cast<int>(hint.seconds * 1000));
        animation_->setEasingCurve(hint.curve == MacWorkspaceModel::ZoomCurve::easeInOut ? QEasingCurve::InOutCubic
                                                                                        : QEasingCurve::OutCubic);
        animation_->start();
    } else if (animation_->state() != QAbstractAnimation::Running) {
        displayed_ = {workspace_->previewScale(), workspace_->previewOffset()};
    }
    if (turnedOn) refreshFit(rememberedSize(), hint);
    update();
}

// ---- events ----

void ZoomablePreview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show fits the photo. Resizes before it are skipped in resizeEvent, so no fit
    // is taken from a size that is not final.
    if (shown_) return;
    shown_ = true;
    refreshFit(size());
}

void ZoomablePreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (shown_) refreshFit(size());
}

void ZoomablePreview::paintEvent(QPaintEvent* event) {
    if (layers_.empty()) return;
    const QSizeF p = pointSize();
    const QSizeF c(size());
    QPainter painter(this);
    painter.setClipRect(event->rect());
    // The transform applies to content from the bottom call up: centre the content on the origin,
    // scale it, then move it to the widget's centre plus the offset. For content 1000 wide at
    // scale 0.4 in a widget 400 wide, x = 0 lands on (0 - 500) × 0.4 + 200 = 0 and x = 1000 on
    // 400.
    painter.translate(c.width() / 2 + displayed_.offset.width(), c.height() / 2 + displayed_.offset.height());
    const double k = std::max(displayed_.scale, 0.001);
    painter.scale(k, k);
    painter.translate(-p.width() / 2, -p.height() / 2);
    PreviewPaintContext context;
    context.scale = k;
    context.pointSize = p;
    context.pixelSize = pixelSize_;
    // The inverse exists because k is at least 0.001.
    context.exposedContent = painter.transform().inverted().mapRect(QRectF(event->rect()));
    context.devicePixelRatio = devicePixelRatioF();
    context.palette = palette();
    // When this turns false one more paint is needed to show the resting state, hence the update()
    // calls where a pan, a pinch or an easing ends.
    context.moving = isPanning_ || isPinching_ || animation_->state() == QAbstractAnimation::Running;
    // Saving around each layer keeps its pen, clip or transform from leaking into the next one.
    for (PreviewLayer* layer : layers_) {
        painter.save();
        layer->paint(painter, context);
        painter.restore();
    }
}

void ZoomablePreview::wheelEvent(QWheelEvent* event) {
    const bool scrollPans = scrollPanEnabled_.value_or(panEnabled_);
    // Unlike canPan(), this does not ask for zoomEnabled_, so a photo left enlarged can still be
    // scrolled after zooming is turned off.
    if (!scrollPans || !(workspace_->previewScale() > currentFit() + panMargin)) {
        event->ignore();
        return;
    }
    QPointF delta = event->pixelDelta();
    // One ordinary wheel notch reports 120, which gives 10 pt.
    if (delta.isNull()) delta = QPointF(event->angleDelta()) / 120.0 * 10.0;
    if (delta.x() == 0 && delta.y() == 0) {
        event->ignore();
        return;
    }
    PreviewZoomState next = workspace_->previewZoom();
    next.offset = clampPreviewOffset(next.offset + QSizeF(delta.x(), delta.y()), pointSize(), next.scale,
                                     QSizeF(size()));
    apply(next);
    event->accept();
}

bool ZoomablePreview::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() != Qt::ZoomNativeGesture || !zoomEnabled_) {
            event->ignore();
            return false;
        }
        PreviewZoomState next = workspace_->previewZoom();
        next.fitMode = false;
        // The value is an increment since the last event, so it multiplies the current scale: 2
        // with a value of 0.1 becomes 2.2.
        next.scale = std::clamp(next.scale * (1 + gesture->value()), minPreviewScale, maxPreviewScale);
        next.offset = clampPreviewOffset(next.offset, pointSize(), next.scale, QSizeF(size()));
        apply(next);
        event->accept();
        return true;
    }
    if (event->type() == QEvent::Gesture) {
        gestureEvent(static_cast<QGestureEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void ZoomablePreview::gestureEvent(QGestureEvent* event) {
    auto* pinch = static_cast<QPinchGesture*>(event->gesture(Qt::PinchGesture));
    if (!pinch || !zoomEnabled_) {
        event->ignore();
        return;
    }
    event->accept(pinch);
    if (pinch->state() == Qt::GestureFinished || pinch->state() == Qt::GestureCanceled) {
        pinchEnded();
    } else {
        // The total factor, not the one since the last event, because pinchChanged multiplies it
        // by the scale at the pinch's start.
        pinchChanged(pinch->totalScaleFactor());
    }
}

void ZoomablePreview::pinchChanged(double magnification) {
    if (!zoomEnabled_) return;
    PreviewZoomState next = workspace_->previewZoom();
    // The first call opens the pinch and fixes its reference scale. Starting at 2, a magnification
    // of 1.5 gives 3, and 5 would give 10 but is held at 8.
    if (!isPinching_) {
        isPinching_ = true;
        pinchStart_ = next.scale;
        next.fitMode = false;
        lastFitMode_ = false;
    }
    next.scale = std::clamp(magnification * pinchStart_, minPreviewScale, maxPreviewScale);
    next.offset = clampPreviewOffset(next.offset, pointSize(), next.scale, QSizeF(size()));
    apply(next);
}

void ZoomablePreview::pinchEnded() {
    if (!zoomEnabled_) return;
    isPinching_ = false;
    update();  // smooth again at rest
    PreviewZoomState next = workspace_->previewZoom();
    // Edits next in place and tells whether it snapped; only a snap is eased.
    const bool snapped = endPreviewPinch(next, currentFit());
    if (next.fitMode) lastFitMode_ = true;  // already fitted: no second refresh
    apply(next, snapped ? pinchEndAnimation : Animation{});
    panStart_ = next.fitMode ? QSizeF(0, 0) : workspace_->previewOffset();
}

void ZoomablePreview::pressAt(QPointF point) {
    const QPointF content = contentPoint(point);
    grabbed_ = nullptr;
    // Walks from the top layer down, so where layers overlap the uppermost one that accepts the
    // point gets the whole drag.
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        if ((*it)->hitTest(content)) {
            grabbed_ = *it;
            break;
        }
    }
    pressed_ = true;
    isPanning_ = false;
    pressPoint_ = point;
    if (grabbed_) grabbed_->press(content);
}

void ZoomablePreview::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressAt(event->position());
    event->accept();
}

void ZoomablePreview::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    if (!pressed_) {
        const QPointF content = contentPoint(point);
        // Each layer hears about the hover, not just the topmost one, so a layer can also notice
        // that the pointer has left its shapes.
        for (PreviewLayer* layer : layers_) layer->hover(content);
        return;
    }
    if (grabbed_) {
        grabbed_->move(contentPoint(point));
        return;
    }
    if (!isPanning_) {
        const QPointF moved = point - pressPoint_;
        // The distance is straight-line: (6, 5) is about 7.8 and still a click, (6, 6) about 8.5
        // and a pan.
        if (!canPan() || std::hypot(moved.x(), moved.y()) < dragThreshold) return;
        isPanning_ = true;
        panStart_ = workspace_->previewOffset();
    }
    if (!panEnabled_) return;
    const QPointF translation = point - pressPoint_;
    PreviewZoomState next = workspace_->previewZoom();
    // Computed from the pan's start instead of adding up steps, so distance dragged past a limit
    // is not lost and the photo lines up with the pointer again on the way back.
    next.offset = clampPreviewOffset(panStart_ + QSizeF(translation.x(), translation.y()), pointSize(), next.scale,
                                     QSizeF(size()));
    apply(next);
}

void ZoomablePreview::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) return;
    pressed_ = false;
    if (grabbed_) {
        // grabbed_ is cleared before the call, so the preview is already idle if the layer calls
        // back into it.
        PreviewLayer* layer = std::exchange(grabbed_, nullptr);
        layer->release(contentPoint(event->position()));
        return;
    }
    if (isPanning_) {
        isPanning_ = false;
        panStart_ = workspace_->previewOffset();
        update();  // smooth again at rest
    }
}

void ZoomablePreview::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Qt sends the second press of a double click as this event instead of a press, so it is
    // handled as one here too; layers can claim it and a drag can follow.
    pressAt(event->position());
    if (grabbed_ || !zoomEnabled_) return;
    PreviewZoomState next = workspace_->previewZoom();
    next.fitMode = true;
    lastFitMode_ = true;
    panStart_ = QSizeF(0, 0);
    // This turns fit mode on with the old scale still in place; refreshFit then supplies the
    // fitted scale and the zero offset with the same easing.
    workspace_->applyPreviewZoom(next, doubleClickAnimation);
    refreshFit(size(), doubleClickAnimation);
}

void ZoomablePreview::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    for (PreviewLayer* layer : layers_) layer->leave();
}

}  // namespace quill
