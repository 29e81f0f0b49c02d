/*
 * Holds four panes in a splitter, shows those the workspace's mode calls for and passes dropped
 * local files on. Mode signals run applyMode(), which ends a running animation and then either
 * switches the panes at once or moves the side panes' widths step by step. Both ways end in
 * showPanes() followed by an update of the autosave bridge. On entering focus preview the bridge
 * is also switched off before the widths start to shrink, so the passing widths are not saved as
 * the user's.
 */
#include "Views/MainWindow/MacRootView.h"

#include "Editor/EditorViewModel.h"
#include "Library/MacWorkspaceModel.h"
#include "Views/MainWindow/MacFolderSidebar.h"
#include "Views/MainWindow/MacGalleryColumn.h"
#include "Views/MainWindow/MacInspectorColumn.h"
#include "Views/MainWindow/MacPreviewColumn.h"
#include "Views/MainWindow/MacRootSplitter.h"
#include "Views/MainWindow/SplitColumnWidths.h"
#include "Views/MainWindow/SplitViewAutosaveBridge.h"
#include "Views/PhotoInfo/PhotoInfoEditorLink.h"
#include "Platform/UserDefaults.h"
#include "Views/Shell/AppTheme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace quill {
namespace {

// Positions in the splitter, hidden panes included. They must match the order in which the
// constructor adds the panes, because lists of sizes are indexed with them.
constexpr int kSidebar = 0, kGallery = 1, kPreview = 2, kInspector = 3;

// Fills only the empty factories. The preferences callback is copied into the default inspector
// factory here; a caller's own inspector factory does not receive it.
MacRootView::Environment withDefaults(MacRootView::Environment environment) {
    if (!environment.sidebar)
        environment.sidebar = [](const auto& workspace) -> QWidget* { return new MacFolderSidebar(workspace); };
    if (!environment.gallery)
        environment.gallery = [](const auto& workspace) -> QWidget* { return new MacGalleryColumn(workspace, 16); };
    if (!environment.preview)
        environment.preview = [](const auto& workspace) -> QWidget* { return new MacPreviewColumn(workspace); };
    if (!environment.inspector)
        environment.inspector = [open = environment.openPreferences](const auto& workspace) -> QWidget* {
            return new MacInspectorColumn(workspace, open);
        };
    return environment;
}

}  // namespace

MacRootView::MacRootView(std::shared_ptr<MacWorkspaceModel> workspace, Environment environment, QWidget* parent)
    : QWidget(parent), workspace_(std::move(workspace)) {
    setObjectName(QStringLiteral("MacRootView"));
    setAcceptDrops(true);
    environment = withDefaults(std::move(environment));

    splitter_ = new MacRootSplitter(this);
    // The panes' minimums do not become the window's: on a small screen the window
    // still fits, and the split then runs past its trailing edge.
    splitter_->setMinimumSize(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);

    sidebar_ = environment.sidebar(workspace_);
    gallery_ = environment.gallery(workspace_);
    preview_ = environment.preview(workspace_);
    inspector_ = environment.inspector(workspace_);
    for (QWidget* pane : {sidebar_, gallery_, preview_, inspector_}) {
        pane->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
        splitter_->addWidget(pane);
    }
    sidebar_->setMaximumWidth(int(kSidebarMaxWidth));
    inspector_->setMaximumWidth(int(kInspectorMaxWidth));
    gallery_->setMinimumWidth(int(kCentreMinWidth));
    for (int index : {kSidebar, kInspector}) splitter_->setStretchFactor(index, 0);
    for (int index : {kGallery, kPreview}) splitter_->setStretchFactor(index, 1);
    // The ideal side widths until the window has its real width.
    const UserDefaults& defaults = UserDefaults::standard();
    const int sidebarWidth = int(std::lround(storedSidebarWidth(defaults.number(sidebarWidthKey))));
    const int inspectorWidth = int(std::lround(storedInspectorWidth(defaults.number(inspectorWidthKey))));
    // The two 640s only give the centre panes equal weight: QSplitter spreads the space it really
    // has over the panes in proportion to these sizes.
    splitter_->setSizes({sidebarWidth, 640, 640, inspectorWidth});

    bridge_ = new SplitViewAutosaveBridge(splitter_, this);
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(kFocusAnimationMs);
    animation_->setEasingCurve(QEasingCurve::InOutCubic);
    // The animation yields plain progress from 0 to 1, which animateSides() maps onto the widths,
    // so one object serves both directions.
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);

    // Recorded before the signals are connected, since applyMode() compares against it to tell a
    // focus change from a gallery change.
    focusShown_ = workspace_->isFocusPreview();
    showPanes();
    bridge_->update(!focusShown_, paneCount());

    connect(workspace_.get(), &MacWorkspaceModel::isGalleryModeChanged, this, [this] { applyMode(true); });
    connect(workspace_.get(), &MacWorkspaceModel::isFocusPreviewChanged, this, [this] { applyMode(true); });
    if (const auto editor = workspace_->editor().viewModel()) new PhotoInfoEditorLink(*editor, this);
}

MacRootView::~MacRootView() = default;

// Focus preview wins over gallery mode: with both on, the gallery is the single pane shown.
int MacRootView::paneCount() const {
    if (workspace_->isFocusPreview()) return 1;
    return workspace_->isGalleryMode() ? 2 : 3;
}

bool MacRootView::isAnimating() const { return animation_->state() == QAbstractAnimation::Running; }

void MacRootView::showPanes() {
    const bool focus = workspace_->isFocusPreview();
    const bool gallery = workspace_->isGalleryMode();
    // isHidden() reads the pane's own flag, whether or not the window is on screen. Comparing it
    // before and after the switch finds the moment the inspector returns, and only then is its
    // view state reset.
    const bool inspectorWasHidden = inspector_->isHidden();
    // applyMode() sets the side minimums to 0 for an animation; setting them here on every call is
    // what brings them back.
    sidebar_->setMinimumWidth(int(kSidebarMinWidth));
    inspector_->setMinimumWidth(int(kInspectorMinWidth));
    preview_->setMinimumWidth(int(focus ? kFocusCentreMinWidth : kCentreMinWidth));
    sidebar_->setVisible(!focus);
    gallery_->setVisible(gallery);
    preview_->setVisible(!gallery);
    inspector_->setVisible(!gallery && !focus);
    if (inspectorWasHidden && !inspector_->isHidden())
        if (auto* column = qobject_cast<MacInspectorColumn*>(inspector_)) column->resetViewState();
}

void MacRootView::applyMode(bool animate) {
    // Must come first: an animation still running has a closing step to perform, and the widths
    // read below should not be those of a half-finished movement.
    finishAnimation();
    const bool focus = workspace_->isFocusPreview();
    const bool focusChanged = focus != focusShown_;
    focusShown_ = focus;
    // Only a focus change with the view on screen is animated. A width of 1 or less means the
    // splitter has no real layout yet, so there is nothing to move between.
    if (!animate || !focusChanged || !isVisible() || splitter_->width() <= 1) {
        showPanes();
        bridge_->update(!focus, paneCount());
        return;
    }
    const QList<QWidget*> sides{sidebar_, inspector_};
    if (focus) {
        // The side panes close to nothing, then leave the split.
        bridge_->update(false, 1);
        // The centre gains what the sides lose, so the total stays the same: {240, 0, 800, 300}
        // goes to {0, 0, 1340, 0}.
        const QList<int> from = splitter_->sizes();
        QList<int> to = from;
        int freed = 0;
        for (int index : {kSidebar, kInspector}) {
            freed += to[index];
            to[index] = 0;
        }
        to[workspace_->isGalleryMode() ? kGallery : kPreview] += freed;
        // The panes do not collapse, so with their minimums in force the splitter would stop them
        // at those widths instead of letting them reach 0.
        for (QWidget* side : sides) side->setMinimumWidth(0);
        animateSides(from, to, [this] {
            showPanes();
            bridge_->update(false, 1);
        });
        return;
    }
    // The side panes come back from nothing to their stored widths.
    showPanes();
    const int count = paneCount();
    const UserDefaults& defaults = UserDefaults::standard();
    // The target lists widths for the shown panes only, left to right, computed from the
    // splitter's present width and the stored side widths.
    const auto target = restoredPaneSizes(count, splitter_->width(), splitter_->handleWidth(),
                                          storedSidebarWidth(defaults.number(sidebarWidthKey)),
                                          storedInspectorWidth(defaults.number(inspectorWidthKey)));
    // Without a target there is nothing to animate towards; the panes stay as showPanes() left
    // them and the bridge takes over.
    if (!target) {
        bridge_->update(true, count);
        return;
    }
    QList<int> to(4, 0), from(4, 0);
    const QList<QWidget*> shown = splitter_->shownPanes();
    // Shown positions are turned into splitter positions. Outside gallery mode the three targets
    // land at 0, 2 and 3, and the hidden gallery keeps 0.
    for (int i = 0; i < shown.size(); ++i) to[splitter_->indexOf(shown[i])] = (*target)[i];
    const int centre = workspace_->isGalleryMode() ? kGallery : kPreview;
    // The movement starts with the centre filling everything but the handles: at 1400 wide with
    // three panes and 14 px handles that is 1400 - 28 = 1372.
    from[centre] = splitter_->width() - (count - 1) * splitter_->handleWidth();
    for (QWidget* side : sides) side->setMinimumWidth(0);
    splitter_->setSizes(from);
    animateSides(from, to, [this, count] {
        // The minimum widths return before the bridge is enabled, so it starts from panes under
        // their normal limits.
        showPanes();
        bridge_->update(true, count);
    });
}

// Expects a stopped animation, which applyMode() ensures, since starting a running one has no
// effect. The lists must cover all splitter positions. The closing step is kept in a member so
// that finishAnimation() can run it as well.
void MacRootView::animateSides(const QList<int>& from, const QList<int>& to, std::function<void()> done) {
    // Drops the connections of the previous run, whose lambdas hold that run's widths and would
    // otherwise set sizes alongside the new ones.
    animation_->disconnect(this);
    animationDone_ = std::move(done);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this, from, to](const QVariant& value) {
        const double t = value.toDouble();
        QList<int> sizes;
        // A pane going from 240 to 0 is 180 wide at t = 0.25.
        for (int i = 0; i < from.size(); ++i) sizes.append(int(std::lround(from[i] + (to[i] - from[i]) * t)));
        splitter_->setSizes(sizes);
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        // The member is emptied before the call, so the closing step runs once at most, whichever
        // way the animation ends.
        if (auto done = std::exchange(animationDone_, {})) done();
    });
    animation_->start();
}

// Stopping early does not emit finished, so the closing step is called by hand. The remaining
// width steps are skipped; that step puts the panes into their end state.
void MacRootView::finishAnimation() {
    if (!isAnimating()) return;
    animation_->disconnect(this);
    animation_->stop();
    if (auto done = std::exchange(animationDone_, {})) done();
}

void MacRootView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient backdrop(rect().topLeft(), rect().bottomRight());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // In a right-to-left layout the leading corner is the top right one, so the gradient is
    // mirrored.
    if (rtl) backdrop = QLinearGradient(rect().topRight(), rect().bottomLeft());
    backdrop.setColorAt(0, AppTheme::well().resolve(palette()));
    backdrop.setColorAt(1, AppTheme::shade().resolve(palette()));
    painter.fillRect(rect(), backdrop);
}

// Null data, or data without URLs, gives an empty list, which the three drag handlers take as a
// refusal.
QStringList MacRootView::droppedLocalFiles(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.append(url.toLocalFile());
    return paths;
}

void MacRootView::dragEnterEvent(QDragEnterEvent* event) {
    if (droppedLocalFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void MacRootView::dragMoveEvent(QDragMoveEvent* event) {
    if (droppedLocalFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void MacRootView::dropEvent(QDropEvent* event) {
    const QStringList paths = droppedLocalFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const std::weak_ptr<MacWorkspaceModel> weak = workspace_;
    for (const QString& path : paths) {
        // Queued calls to one receiver run in the order they were posted, so the files keep their
        // order and the drop returns before any is handled. Calls still waiting are dropped if
        // this view is destroyed; the weak pointer covers a workspace that has gone.
        QMetaObject::invokeMethod(
            this,
            [weak, path] {
                if (const auto workspace = weak.lock()) workspace->handleDroppedURL(path);
            },
            Qt::QueuedConnection);
    }
}

}  // namespace quill
