/*
 * Builds the filmstrip panel: a header with title, sort picker and image count above the strip of
 * images. The header follows the workspace's listing and selected folder through signals. A change
 * to the stored sort setting makes the panel sort the workspace's own listing, so everything that
 * reads that listing gets the new order.
 */
#include "Views/MainWindow/MacFilmstrip.h"

#include "Library/ImageListing.h"
#include "Library/MacWorkspaceModel.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/UserDefaults.h"
#include "Views/MainWindow/ColumnHeader.h"
#include "Views/MainWindow/FilmstripSortPicker.h"
#include "Views/MainWindow/FilmstripStrip.h"
#include "Views/Shell/AppTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quill {

MacFilmstrip::MacFilmstrip(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent)
    : QWidget(parent), workspace_(std::move(workspace)) {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    title_ = captionLabel(header, AppTheme::ink(), true);
    row->addWidget(title_);
    row->addStretch(1);  // the row's spacing keeps it at least 8 wide
    const SortAndCount ends = addSortAndCount(row, header);
    picker_ = ends.picker;
    count_ = ends.count;

    strip_ = new FilmstripStrip(workspace_, this);

    auto* column = new QVBoxLayout(this);
    // The 8 pixels at the top keep the child widgets clear of the hairline drawn in paintEvent().
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(6);
    column->addWidget(header);
    column->addWidget(strip_);

    refreshHeader();
    auto* model = workspace_.get();
    connect(model, &MacWorkspaceModel::imageFilesChanged, this, &MacFilmstrip::refreshHeader);
    connect(model, &MacWorkspaceModel::selectedFolderURLChanged, this, &MacFilmstrip::refreshHeader);
    // This signal reports changes by key, so other settings are filtered out here.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString& key) {
        if (key == filmstripSortKey) resortListing();
    });
}

void MacFilmstrip::refreshHeader() {
    title_->setText(listingTitle(workspace_->selectedFolderURL()));
    count_->setText(L10n::macFilmstripImageCount(qint64(workspace_->imageFiles().size())));
}

void MacFilmstrip::resortListing() {
    // A hidden filmstrip leaves the shared listing untouched.
    if (!isVisible()) return;
    workspace_->setImageFiles(sortImageFiles(workspace_->imageFiles(), loadFilmstripSortOrder()));
}

void MacFilmstrip::paintEvent(QPaintEvent*) {
    // The hairline along the top edge.
    QPainter painter(this);
    // The colour is resolved at each paint, so it follows the current palette.
    painter.fillRect(QRectF(0, 0, width(), 1), AppTheme::hairline().resolve(palette()));
}

}  // namespace quill
