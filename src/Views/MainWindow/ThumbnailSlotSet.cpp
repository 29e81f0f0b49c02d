/*
 * Keeps a hash of heap-allocated slots in step with a range of visible items. show first deletes
 * slots whose ids left the range and then creates the missing ones, so an item that stays in view
 * keeps its slot and its load. The hash owns the slots, which have no QObject parent.
 */
#include "Views/MainWindow/ThumbnailSlotSet.h"

#include "Views/MainWindow/ThumbnailSlot.h"

#include <QSet>
#include <QWidget>

namespace quill {

ThumbnailSlotSet::ThumbnailSlotSet(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* view)
    : workspace_(std::move(workspace)), view_(view) {}

ThumbnailSlotSet::~ThumbnailSlotSet() {
    clear();
}

// The caller must pass a range within items, as indices are not checked; an empty range removes
// every slot.
void ThumbnailSlotSet::show(const std::vector<ImageFileItem>& items, int first, int last) {
    QSet<QString> shown;
    for (int i = first; i < last; ++i) shown.insert(items[std::size_t(i)].id);
    for (auto it = slots_.begin(); it != slots_.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = slots_.erase(it);
    }
    for (int i = first; i < last; ++i) {
        const auto& item = items[std::size_t(i)];
        // Also covers an id that occurs twice in the range: the second item shares the first one's
        // slot.
        if (slots_.contains(item.id)) continue;
        auto* slot = new ThumbnailSlot(workspace_, item.url);
        QObject::connect(slot, &ThumbnailSlot::changed, view_, qOverload<>(&QWidget::update));
        slots_.insert(item.id, slot);
        // Started last, so the changed signal emitted by start already reaches the view.
        slot->start();
    }
}

void ThumbnailSlotSet::clear() {
    qDeleteAll(slots_);
    slots_.clear();
}

}  // namespace quill
