/*
 * Stacks a toolbar, a preview area and a filmstrip in one column and keeps them in step with the
 * workspace and its editor. Signals from both models land in small slots that read the current
 * state afresh instead of carrying values. The magnifier is the one layer made and deleted on
 * demand; the content and progress layers are made once with the column. Tool and comparison
 * changes are checked against the last value seen, so a repeated signal does not ask the editor
 * for another preview.
 */
#include "Views/MainWindow/MacPreviewColumn.h"

#include "Editor/EditorViewModel.h"
#include "Library/EditorSession.h"
#include "Views/Editor/ScreenMagnifierOverlay.h"
#include "Views/Editor/ZoomablePreview.h"
#include "Views/MainWindow/MacFilmstrip.h"
#include "Views/MainWindow/PreviewImageContent.h"
#include "Views/MainWindow/PreviewProgressLayer.h"
#include "Views/Shell/AppTheme.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace quill {

namespace {

// The preview area: every layer fills the area's contents rectangle.
class PreviewArea final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        layoutLayers();
    }
    // A change of margins leaves the widget's size alone and so brings no resize event; without
    // this the layers would keep their old rectangle when focus preview switches. The base class
    // goes first, and its answer is returned unchanged.
    bool event(QEvent* event) override {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::ContentsRectChange || event->type() == QEvent::ChildAdded) layoutLayers();
        return handled;
    }

private:
    // The cast drops children that are not widgets, and the magnifier's class is passed over by
    // name. With margins 10, 8, 10, 0 an area of 800 x 600 gives the layers 780 x 592 at (10, 8).
    void layoutLayers() {
        for (QObject* child : children())
            if (auto* w = qobject_cast<QWidget*>(child); w && !w->inherits("quill::ScreenMagnifierOverlay"))
                w->setGeometry(contentsRect());
    }
};

}  // namespace

PreviewToolbar::Commands MacPreviewColumn::workspaceCommands(const std::shared_ptr<MacWorkspaceModel>& workspace) {
    // The commands hold the workspace weakly: the column never keeps a closed window's workspace.
    const std::weak_ptr<MacWorkspaceModel> weak = workspace;
    PreviewToolbar::Commands commands;
    // The locked pointer lives in the coroutine's frame, so the workspace stays alive until the
    // export has finished, even if its window closes meanwhile. After the first suspension nothing
    // reads the lambda's capture. With the workspace already gone the command ends at once.
    commands.exportImages = [weak]() -> QCoro::Task<> {
        if (const auto ws = weak.lock()) {
            auto running = ws->exportImages(std::nullopt, std::nullopt);
            co_await running;
        }
    };
    commands.presentExportScaleSheet = [weak] {
        if (const auto ws = weak.lock()) ws->presentExportScaleSheet();
    };
    commands.applyActiveProfile = [weak](std::optional<QUuid> id) -> QCoro::Task<> {
        if (const auto ws = weak.lock()) {
            auto running = ws->applyActiveProfile(id);
            co_await running;
        }
    };
    return commands;
}

// The workspace is copied here, not moved: it is used twice in one argument list, whose order of
// evaluation is not fixed.
MacPreviewColumn::MacPreviewColumn(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent)
    : MacPreviewColumn(workspace, workspaceCommands(workspace), parent) {}

MacPreviewColumn::MacPreviewColumn(std::shared_ptr<MacWorkspaceModel> workspace, PreviewToolbar::Commands commands,
                                   QWidget* parent)
    : QWidget(parent), workspace_(std::move(workspace)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    toolbar_ = new PreviewToolbar(workspace_, std::move(commands), this);
    column->addWidget(toolbar_);
    area_ = new PreviewArea(this);
    column->addWidget(area_, 1);
    // The content is made before the progress layer, which therefore lies above it. It also
    // connects to the editor before this constructor does, and Qt calls slots in the order of
    // connection, so refreshMagnifier() runs after the content's own refresh.
    content_ = new PreviewImageContent(workspace_, area_);
    progress_ = new PreviewProgressLayer(editor(), this, area_);
    filmstrip_ = new MacFilmstrip(workspace_, this);
    column->addWidget(filmstrip_);

    connect(toolbar_, &PreviewToolbar::beforeAfterPressed, this, [this] { setCompareHandleDragging(false); });
    connect(content_, &PreviewImageContent::compareHandleDraggingChanged, this,
            &MacPreviewColumn::setCompareHandleDragging);
    connect(workspace_.get(), &MacWorkspaceModel::isFocusPreviewChanged, this, &MacPreviewColumn::refreshFocusPreview);
    connect(workspace_.get(), &MacWorkspaceModel::showScreenMagnifierChanged, this,
            &MacPreviewColumn::refreshMagnifier);
    // The current values are taken as already seen, so that a signal that brings no change from
    // them does nothing.
    if (auto e = editor()) {
        lastTool_ = e->selectedTool();
        lastComparing_ = e->isComparing();
        connect(e.get(), &EditorViewModel::selectedToolChanged, this, &MacPreviewColumn::selectedToolChanged);
        connect(e.get(), &EditorViewModel::isComparingChanged, this, &MacPreviewColumn::comparisonChanged);
        connect(e.get(), &EditorViewModel::originalImageChanged, this, &MacPreviewColumn::refreshMagnifier);
        connect(e.get(), &EditorViewModel::previewImageChanged, this, &MacPreviewColumn::refreshMagnifier);
    }
    // The starting state sends no signal, so both slots run once by hand.
    refreshFocusPreview();
    refreshMagnifier();
}

// The magnifier was made with the content's preview. As a later child of the area it would be
// deleted after the content; deleting it here ends it while that preview still exists.
MacPreviewColumn::~MacPreviewColumn() { delete magnifier_.data(); }

std::shared_ptr<EditorViewModel> MacPreviewColumn::editor() const { return workspace_->editor().viewModel(); }

// When the content reports a drag, this hands the same value back to it; the content returns early
// on an equal value, so the two do not call each other in a loop.
void MacPreviewColumn::setCompareHandleDragging(bool dragging) {
    isCompareHandleDragging_ = dragging;
    content_->setCompareHandleDragging(dragging);
}

void MacPreviewColumn::refreshFocusPreview() {
    const bool focus = workspace_->isFocusPreview();
    area_->setContentsMargins(focus ? 0 : 10, focus ? 0 : 8, focus ? 0 : 10, 0);
    filmstrip_->setVisible(!focus);
}

void MacPreviewColumn::refreshMagnifier() {
    const auto e = editor();
    const bool present = workspace_->showScreenMagnifier() && e && !e->originalImage().isNull() &&
                         !e->previewImage().isNull() && !content_->imageLayer().pixmap().isNull();
    if (!present) {
        // The QPointer turns null with the deletion, so a repeated call deletes nothing and the
        // next one that finds all images present makes a new overlay.
        delete magnifier_.data();
        return;
    }
    if (!magnifier_) {
        magnifier_ = new ScreenMagnifierOverlay(content_->preview(), area_);
        magnifier_->setActive(true);
        // A new child lies above its siblings, so the progress layer has to be lifted over it
        // again.
        progress_->raise();
    }
    // Handed over on every refresh, so an overlay that already exists follows a new preview image.
    magnifier_->setPixmap(content_->imageLayer().pixmap());
}

void MacPreviewColumn::selectedToolChanged() {
    const auto e = editor();
    if (!e || e->selectedTool() == lastTool_) return;
    lastTool_ = e->selectedTool();
    if (lastTool_ == EditorTool::geometry && !workspace_->isFocusPreview()) {
        if (!workspace_->previewFitMode()) workspace_->setPreviewFitMode(true);
        // A fit zoom of 0.02 gives a scale of 0.05, while 0.4 stays 0.4.
        const double scale = std::max(0.05, workspace_->previewFitZoom());
        if (workspace_->previewScale() != scale) workspace_->setPreviewScale(scale);
        if (workspace_->previewOffset() != QSizeF(0, 0)) workspace_->setPreviewOffset(QSizeF(0, 0));
    }
    // Asked for after each real tool change, in focus preview too, and only once the zoom has been
    // written.
    e->refreshPreviewForModeChange();
}

void MacPreviewColumn::comparisonChanged() {
    const auto e = editor();
    if (!e || e->isComparing() == lastComparing_) return;
    lastComparing_ = e->isComparing();
    e->refreshPreviewForModeChange();
}

void MacPreviewColumn::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppTheme::columnBackdrop().resolve(palette()));
}

}  // namespace quill
