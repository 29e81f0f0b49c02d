#pragma once
#include "Library/MacThumbnailEntry.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <list>
#include <memory>

// The in-memory thumbnails of one window, keyed by file path.
//
// Two stores:
//   entries — path → the entry handed out for it, held weakly: it never keeps an
//             entry alive. Its keys outlive their entries until prune() drops them.
//   images  — the entries that have an image, held strongly, least recently used
//             first, within a cost budget (kThumbnailCacheCostLimit, 64 MiB):
//                 cost = trunc(width · height) · 4
//             When the total passes the budget the least recently used entries are
//             let go (their images are NOT cleared): an entry a cell still holds
//             keeps showing its image; one nobody holds dies, and the next request
//             for its path makes a fresh, empty entry.
//
// Every store or clear of an entry's image made here moves its revision on.
//
// THREADS. Main thread only; no lock.
namespace quill {

inline constexpr std::int64_t kThumbnailCacheCostLimit = 67'108'864;

class MacThumbnailCache {
public:
    explicit MacThumbnailCache(std::int64_t totalCostLimit = kThumbnailCacheCostLimit);

    static std::int64_t cost(const Bitmap& image);

    // The live entry of `path`; a new empty one (revision 0) when there is none.
    // Does not touch `images`.
    std::shared_ptr<MacThumbnailEntry> entry(const QString& path);
    // The image of the live entry of `path`; null when there is none.
    Bitmap image(const QString& path) const;
    // Stores `image` in entry(path) and keeps the entry in `images`. A null image
    // does what removeImage() does.
    void setImage(const Bitmap& image, const QString& path);
    // Clears the live entry of `path` (if any) and drops it from `images`; the key
    // stays. Returns the image it had, so that a caller can carry it to a new path.
    Bitmap removeImage(const QString& path);
    // Clears and forgets every path not in `keeping` (an empty set forgets all).
    void prune(const QSet<QString>& keeping);
    // Clears every live entry and empties `images`; the keys stay.
    void removeAll();

    std::int64_t totalCost() const { return totalCost_; }
    std::int64_t totalCostLimit() const { return costLimit_; }
    int imageCount() const { return int(lru_.size()); }
    int entryCount() const { return int(entries_.size()); }

private:
    struct Held {
        QString path;
        std::shared_ptr<MacThumbnailEntry> entry;
        std::int64_t cost = 0;
    };
    std::shared_ptr<MacThumbnailEntry> liveEntry(const QString& path) const;
    void dropFromImages(const QString& path);
    void evictOverBudget();

    std::int64_t costLimit_;
    std::int64_t totalCost_ = 0;
    QHash<QString, std::weak_ptr<MacThumbnailEntry>> entries_;
    std::list<Held> lru_;  // least recently used first
    QHash<QString, std::list<Held>::iterator> held_;
};

}  // namespace quill
