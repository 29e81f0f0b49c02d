#pragma once
#include "Platform/Cancellation.h"

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QPainter;
class QRectF;
class QColor;

// The thumbnail of one image file as a grid or filmstrip cell shows it. Not a
// widget: the cell that owns it starts it when the cell becomes visible and
// stops it (or destroys it) when the cell leaves the screen.
//
//   start()  takes the file's shared entry from the workspace's thumbnail cache
//            and asks the workspace to load the thumbnail into it, under a
//            cancellation token of its own. An entry that already holds an image
//            is shown at once and loads nothing (the workspace returns at once).
//   stop()   cancels the load (a load still waiting for a slot gives up its
//            place in the queue; a late result is dropped by the workspace) and
//            lets go of the entry: the cache keeps it only as its own rules allow.
//   A raised thumbnailReloadToken, while started, stops and starts again: the
//   entry is fetched anew (empty when the cache was emptied), so the placeholder
//   shows until the image arrives again.
//
// changed() fires whenever what is drawn changes (an entry taken or let go, its
// image stored). A file that cannot be decoded keeps the placeholder; nothing is
// reported.
//
// Drawing (paint): the image scaled to fill the frame with its aspect ratio kept,
// centred, the overflow cut off by the frame and its corners rounded by
// `cornerRadius`; with no image, the same shape filled with the placeholder
// colour (nothing for an invalid colour, so a caller can draw a cached one). The
// scaled, rounded pixmap is made once per image, frame size, radius and device
// pixel ratio, so a repaint is one pixmap blit.
//
// THREADS. Main thread only.
namespace quill {

class MacWorkspaceModel;
class MacThumbnailEntry;

class ThumbnailSlot final : public QObject {
    Q_OBJECT
public:
    ThumbnailSlot(std::shared_ptr<MacWorkspaceModel> workspace, QString url, QObject* parent = nullptr);
    ~ThumbnailSlot() override;

    const QString& url() const { return url_; }
    void start();
    void stop();
    bool isStarted() const { return entry_ != nullptr; }
    bool hasImage() const;
    // The image shown; null: the placeholder.
    QImage image() const;

    void paint(QPainter& painter, const QRectF& frame, const QColor& placeholder, double cornerRadius = 0);

Q_SIGNALS:
    void changed();

private:
    std::weak_ptr<MacWorkspaceModel> workspace_;
    QString url_;
    std::shared_ptr<MacThumbnailEntry> entry_;
    CancellationToken token_;
    QMetaObject::Connection imageConnection_;
    QMetaObject::Connection reloadConnection_;
    QPixmap scaled_;
    std::optional<std::uint64_t> scaledKey_;  // the entry revision it was made from
    double scaledRadius_ = 0;
};

}  // namespace quill
