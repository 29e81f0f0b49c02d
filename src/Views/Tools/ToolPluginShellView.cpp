/*
 * Builds the splitter and footer in the constructor, then sets the pane widths again on the first
 * show, once the layout has given the splitter its real width. The side and preview panels are
 * dereferenced during construction, so neither may be null. Painting only fills the background
 * behind the child widgets.
 */
#include "Views/Tools/ToolPluginShellView.h"

#include "Views/Shell/AppTheme.h"
#include "Views/Shell/HairlineDivider.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>

namespace quill {
namespace {

QWidget* wrap(QWidget* content, const QMargins& margins, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    layout->addWidget(content);
    return box;
}

}  // namespace

ToolPluginShellView::ToolPluginShellView(QWidget* sidePanel, QWidget* previewPanel, QWidget* footer, QWidget* parent)
    : QWidget(parent), side_(sidePanel), preview_(previewPanel), footer_(footer) {
    setMinimumSize(760, 520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setChildrenCollapsible(false);
    side_->setMinimumWidth(kSideMinimumWidth);
    side_->setMaximumWidth(kSideMaximumWidth);
    preview_->setMinimumWidth(kPreviewMinimumWidth);
    splitter_->addWidget(side_);
    splitter_->addWidget(preview_);
    // Stretch 0 against 1 sends the extra width of a larger window to the preview.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({kSideIdealWidth, 1000});
    column->addWidget(wrap(splitter_, QMargins(12, 12, 12, 0), this), 1);
    column->addWidget(new HairlineDivider(this));
    column->addWidget(wrap(footer_, QMargins(16, 10, 16, 10), this));
}

void ToolPluginShellView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppTheme::windowBackground().resolve(palette()));
}

void ToolPluginShellView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later shows keep the widths the user has dragged the panes to.
    if (sized_) return;
    sized_ = true;
    // With a splitter 736 wide and a handle of 6, total is 730 and the panes ask for 280 and 450;
    // below a total of 600 the preview's 320 wins.
    const int total = splitter_->width() - splitter_->handleWidth();
    splitter_->setSizes({kSideIdealWidth, std::max(kPreviewMinimumWidth, total - kSideIdealWidth)});
}

}  // namespace quill
