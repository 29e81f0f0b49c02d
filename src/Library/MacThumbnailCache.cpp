/*
 * Keeps thumbnails by path, with a weak map to find entries and a strong list to hold those with
 * images. setImage finds or makes the entry, stores the image, puts the entry at the back of the
 * list and evicts from the front. lru_, held_ and totalCost_ describe the same set and must change
 * together.
 */
#include "Library/MacThumbnailCache.h"

#include <QList>

namespace quill {

MacThumbnailCache::MacThumbnailCache(std::int64_t totalCostLimit) : costLimit_(totalCostLimit) {}

std::int64_t MacThumbnailCache::cost(const Bitmap& image) {
    // A 100 × 50 image costs 20000.
    return std::int64_t(double(image.width()) * double(image.height())) * 4;
}

std::shared_ptr<MacThumbnailEntry> MacThumbnailCache::liveEntry(const QString& path) const {
    const auto it = entries_.constFind(path);
    return it == entries_.constEnd() ? nullptr : it->lock();
}

std::shared_ptr<MacThumbnailEntry> MacThumbnailCache::entry(const QString& path) {
    if (auto live = liveEntry(path)) return live;
    auto fresh = std::make_shared<MacThumbnailEntry>();
    // Also overwrites the expired pointer a dead entry left under this key.
    entries_.insert(path, fresh);
    return fresh;
}

Bitmap MacThumbnailCache::image(const QString& path) const {
    const auto live = liveEntry(path);
    return live ? live->image() : Bitmap{};
}

void MacThumbnailCache::setImage(const Bitmap& image, const QString& path) {
    if (image.isNull()) {
        removeImage(path);
        return;
    }
    auto e = entry(path);
    // Moved on before the image, so a slot run by imageChanged already reads the new revision.
    e->bumpRevision();
    e->setImage(image);
    // Takes out the path's earlier record first; otherwise its cost would be counted twice.
    dropFromImages(path);
    const std::int64_t c = cost(image);
    lru_.push_back(Held{path, std::move(e), c});
    held_.insert(path, std::prev(lru_.end()));
    totalCost_ += c;
    evictOverBudget();
}

Bitmap MacThumbnailCache::removeImage(const QString& path) {
    Bitmap previous;
    if (const auto live = liveEntry(path)) {
        previous = live->image();
        live->bumpRevision();
        live->setImage(Bitmap{});
    }
    dropFromImages(path);
    return previous;
}

void MacThumbnailCache::prune(const QSet<QString>& keeping) {
    // Collected first, because removing from the hash would invalidate the running iterator.
    QList<QString> gone;
    for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it)
        if (!keeping.contains(it.key())) gone.append(it.key());
    for (const QString& path : gone) {
        // Must come before the key goes: removeImage finds the entry through entries_.
        removeImage(path);
        entries_.remove(path);
    }
}

void MacThumbnailCache::removeAll() {
    // Walks entries_, not lru_, to reach evicted entries that a cell still holds.
    for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it) {
        if (const auto live = it->lock()) {
            live->bumpRevision();
            live->setImage(Bitmap{});
        }
    }
    lru_.clear();
    held_.clear();
    totalCost_ = 0;
}

void MacThumbnailCache::dropFromImages(const QString& path) {
    const auto it = held_.find(path);
    if (it == held_.end()) return;
    totalCost_ -= (*it)->cost;
    lru_.erase(*it);
    held_.erase(it);
}

void MacThumbnailCache::evictOverBudget() {
    // The newest image stays even when it alone passes the budget.
    while (totalCost_ > costLimit_ && lru_.size() > 1) {
        // The cost and path are read from the front node, so it is popped last.
        totalCost_ -= lru_.front().cost;
        held_.remove(lru_.front().path);
        lru_.pop_front();
    }
}

}  // namespace quill
