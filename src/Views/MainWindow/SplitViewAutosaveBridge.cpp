/*
 * Connects a splitter to the stored column widths through two paths. Restoring is tried on each
 * enabled update and again on the splitter's show and resize events, until the conditions hold
 * once for the expected pane count. Saving runs from the end of a drag and is refused until that
 * restore has completed, so a passing startup layout cannot overwrite the stored widths.
 * restoredPaneCount_ links the two: zero means still due, and equality with expectedPaneCount_
 * means done.
 */
#include "Views/MainWindow/SplitViewAutosaveBridge.h"

#include "Platform/UserDefaults.h"
#include "Views/MainWindow/MacRootSplitter.h"
#include "Views/MainWindow/SplitColumnWidths.h"

#include <QEvent>

namespace quill {

SplitViewAutosaveBridge::SplitViewAutosaveBridge(MacRootSplitter* splitter, QObject* parent)
    : QObject(parent), splitter_(splitter) {
    splitter->installEventFilter(this);
    connect(splitter, &MacRootSplitter::dragFinished, this, &SplitViewAutosaveBridge::saveWidths);
}

void SplitViewAutosaveBridge::update(bool enabled, int paneCount) {
    enabled_ = enabled;
    if (!enabled) {
        restoredPaneCount_ = 0;
        return;
    }
    if (expectedPaneCount_ != paneCount) {
        expectedPaneCount_ = paneCount;
        restoredPaneCount_ = 0;
    }
    restoreIfDue();
}

void SplitViewAutosaveBridge::restoreIfDue() {
    if (!enabled_ || !splitter_ || restoredPaneCount_ == expectedPaneCount_) return;
    // Other counts return without being marked as restored, so nothing is saved for them either.
    if (expectedPaneCount_ != 2 && expectedPaneCount_ != 3) return;
    if (!splitter_->isVisible() || splitter_->width() <= 1) return;
    // The panes may not yet match the announced count; returning early leaves the restore due for
    // a later event.
    if (splitter_->shownPanes().size() != expectedPaneCount_) return;
    const UserDefaults& defaults = UserDefaults::standard();
    const auto sizes = restoredPaneSizes(expectedPaneCount_, splitter_->width(), splitter_->handleWidth(),
                                         storedSidebarWidth(defaults.number(sidebarWidthKey)),
                                         storedInspectorWidth(defaults.number(inspectorWidthKey)));
    if (sizes) {
        applyingRestore_ = true;
        splitter_->setShownPaneWidths(*sizes);
        applyingRestore_ = false;
    }
    // Marked even when no sizes fitted, so widening the window later does not move the columns,
    // and a drag can be saved from now on.
    restoredPaneCount_ = expectedPaneCount_;
}

bool SplitViewAutosaveBridge::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) && splitter_ &&
        watched == static_cast<QObject*>(splitter_.data()))
        restoreIfDue();
    return QObject::eventFilter(watched, event);
}

void SplitViewAutosaveBridge::saveWidths() {
    if (!splitter_ || !isRestored() || applyingRestore_) return;
    const QList<int> widths = splitter_->shownPaneWidths();
    if (widths.size() != expectedPaneCount_) return;
    const SavedColumnWidths saved = columnWidthsToSave(widths);
    UserDefaults& defaults = UserDefaults::standard();
    // A width that columnWidthsToSave left out keeps its earlier setting.
    if (saved.sidebar) (void)defaults.set(sidebarWidthKey, *saved.sidebar);
    if (saved.inspector) (void)defaults.set(inspectorWidthKey, *saved.inspector);
}

}  // namespace quill
