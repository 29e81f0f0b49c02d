#pragma once
#include <QObject>
#include <QPointer>

// Restores and saves the side columns' widths of the main window's split
// (SplitColumnWidths) for the root view, which owns the splitter and tells the
// bridge what it shows.
//
// update(enabled, paneCount) is called on every change of the root's mode:
// - disabled (focus preview): nothing is restored or saved, and the restore is
//   forgotten, so the widths are applied again when the bridge is enabled;
// - enabled with another pane count than before: the stored widths are applied
//   anew for it.
// The widths are applied once the splitter is shown with a real width (wider than
// one pixel) and exactly `paneCount` panes shown, in one setShownPaneWidths under
// isApplyingRestore; a splitter too narrow for them keeps its own layout, and
// either way the restore then counts as complete (isRestored()).
// Saving: a drag of a handle that moved a divider, at its end (one settings write
// per drag), when the restore for the current pane count is complete, not while it
// is being applied, and the splitter shows paneCount panes (columnWidthsToSave).
// Window resizes go to the centre and store nothing. Main thread.
namespace quill {

class MacRootSplitter;

class SplitViewAutosaveBridge final : public QObject {
    Q_OBJECT
public:
    explicit SplitViewAutosaveBridge(MacRootSplitter* splitter, QObject* parent = nullptr);

    void update(bool enabled, int paneCount);

    bool isEnabled() const { return enabled_; }
    bool isRestored() const { return enabled_ && restoredPaneCount_ == expectedPaneCount_; }

    // Applies the stored widths now when they are due and the splitter is ready.
    void restoreIfDue();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void saveWidths();

    QPointer<MacRootSplitter> splitter_;
    bool enabled_ = false;
    int expectedPaneCount_ = 0;
    int restoredPaneCount_ = 0;
    bool applyingRestore_ = false;
};

}  // namespace quill
