#pragma once
#include "Library/ImageFileItem.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class QWidget;

// The thumbnail slots of the cells a scrolling view of photos shows now, by item
// id: show() keeps exactly the slots of the items in view — the slots of items
// that left are destroyed (their loads cancelled, their places in the load queue
// given up) and the new ones are started; each slot repaints `view` when what it
// draws changes. clear() destroys them all (the view hid). Main thread.
namespace quill {

class MacWorkspaceModel;
class ThumbnailSlot;

class ThumbnailSlotSet {
public:
    ThumbnailSlotSet(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* view);
    ~ThumbnailSlotSet();
    ThumbnailSlotSet(const ThumbnailSlotSet&) = delete;
    ThumbnailSlotSet& operator=(const ThumbnailSlotSet&) = delete;

    // Slots for items[first, last) and no others.
    void show(const std::vector<ImageFileItem>& items, int first, int last);
    void clear();
    const QHash<QString, ThumbnailSlot*>& byId() const { return slots_; }
    ThumbnailSlot* slot(const QString& id) const { return slots_.value(id); }

private:
    std::shared_ptr<MacWorkspaceModel> workspace_;
    QWidget* view_;
    QHash<QString, ThumbnailSlot*> slots_;
};

}  // namespace quill
