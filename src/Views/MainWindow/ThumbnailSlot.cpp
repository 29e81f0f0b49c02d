/*
 * Ties one image file to a shared cache entry for as long as it is started, and draws that entry's
 * image. Holding entry_ is itself the started state, so start and stop may be called repeatedly
 * without effect. The entry's imageChanged is passed on as changed, which tells the owner to
 * repaint. paint then compares the entry's revision, the target size and the radius with those of
 * its cached pixmap and rebuilds it on a mismatch.
 */
#include "Views/MainWindow/ThumbnailSlot.h"

#include "Library/MacWorkspaceModel.h"
#include "Library/ThumbnailLoadLimiter.h"
#include "Platform/ImageIO/QImageBitmap.h"
#include "Views/Shell/PaintStyle.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quill {

ThumbnailSlot::ThumbnailSlot(std::shared_ptr<MacWorkspaceModel> workspace, QString url, QObject* parent)
    : QObject(parent), workspace_(workspace), url_(std::move(url)) {
    if (workspace) {
        reloadConnection_ = connect(workspace.get(), &MacWorkspaceModel::thumbnailReloadTokenChanged, this, [this] {
            if (!isStarted()) return;
            stop();
            start();
        });
    }
}

ThumbnailSlot::~ThumbnailSlot() {
    // Read before the entry is released, since isStarted depends on it; unlike stop, destruction
    // emits no changed.
    const bool started = isStarted();
    entry_.reset();
    if (started) ThumbnailLoadLimiter::shared().cancel(token_);
}

void ThumbnailSlot::start() {
    const auto workspace = workspace_.lock();
    if (!workspace || isStarted()) return;
    // Each start gets a new token, because stop cancels the one before it.
    token_ = CancellationToken{};
    entry_ = workspace->thumbnailCache().entry(url_);
    // Connected before the load is requested, so an image stored during that call is already
    // reported.
    imageConnection_ = connect(entry_.get(), &MacThumbnailEntry::imageChanged, this, &ThumbnailSlot::changed);
    // Runs to its first wait; it holds the workspace weakly and the entry itself.
    workspace->loadThumbnail(url_, token_);
    Q_EMIT changed();
}

void ThumbnailSlot::stop() {
    if (!isStarted()) return;
    // The entry is shared and may outlive this slot's hold on it, so its signal must be cut
    // explicitly.
    disconnect(imageConnection_);
    entry_.reset();
    scaled_ = {};
    scaledKey_.reset();
    ThumbnailLoadLimiter::shared().cancel(token_);
    Q_EMIT changed();
}

bool ThumbnailSlot::hasImage() const {
    return entry_ && entry_->hasImage();
}

QImage ThumbnailSlot::image() const {
    if (!entry_ || !entry_->hasImage()) return {};
    return qImageSharingPixels(entry_->image());
}

void ThumbnailSlot::paint(QPainter& painter, const QRectF& frame, const QColor& placeholder, double cornerRadius) {
    if (!entry_ || !entry_->hasImage() || frame.isEmpty()) {
        if (!placeholder.isValid()) return;
        if (cornerRadius <= 0) {
            painter.fillRect(frame, placeholder);
        } else {
            fillRoundedRect(painter, frame, cornerRadius, placeholder);
        }
        return;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The target is in device pixels: a frame 100 points wide at ratio 1.5 needs 150.
    const QSize target(int(std::ceil(frame.width() * ratio)), int(std::ceil(frame.height() * ratio)));
    const auto key = entry_->revision();
    if (scaled_.isNull() || scaledKey_ != key || scaled_.size() != target || scaledRadius_ != cornerRadius) {
        const QImage source = qImageSharingPixels(entry_->image());
        const QImage filled = source.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // Centres the overflow: a 300×200 image for a 100×100 target is scaled to 150×100, and the
        // crop starts at x = 25.
        const QRect crop((filled.width() - target.width()) / 2, (filled.height() - target.height()) / 2, target.width(),
                         target.height());
        QImage shaped(target, QImage::Format_ARGB32_Premultiplied);
        shaped.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is moved into the pixmap.
            QPainter p(&shaped);
            p.setRenderHint(QPainter::Antialiasing);
            if (cornerRadius > 0) {
                QPainterPath clip;
                // This image has no device pixel ratio yet, so the radius in points has to be
                // multiplied by it.
                clip.addRoundedRect(QRectF(shaped.rect()), cornerRadius * ratio, cornerRadius * ratio);
                p.setClipPath(clip);
            }
            p.drawImage(QPoint(0, 0), filled, crop);
        }
        scaled_ = QPixmap::fromImage(std::move(shaped));
        // Set after the conversion so the pixmap covers the frame in points; size() still reports
        // device pixels, as the comparison with target requires.
        scaled_.setDevicePixelRatio(ratio);
        scaledKey_ = key;
        scaledRadius_ = cornerRadius;
    }
    painter.drawPixmap(frame.topLeft(), scaled_);
}

}  // namespace quill
