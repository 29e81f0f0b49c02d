/*
 * Sets a header with title, search, size slider, sort order and count above the thumbnail grid and
 * ties them to two sources: the workspace for folder, search text and files, and the shared
 * settings for thumbnail size and sort order. A control writes to its source, and the source's
 * change signal brings the value back through refreshHeader(), applyThumbSize() or
 * resortListing(). A slider drag is the exception: it goes straight to the grid and reaches the
 * settings on release.
 */
#include "Views/MainWindow/MacGalleryColumn.h"

#include "Library/ImageListing.h"
#include "Library/MacWorkspaceModel.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/UserDefaults.h"
#include "Views/MainWindow/ColumnHeader.h"
#include "Views/MainWindow/FilmstripSortPicker.h"
#include "Views/MainWindow/GalleryGrid.h"
#include "Views/MainWindow/GalleryLayout.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/HairlineDivider.h"
#include "Views/Shell/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace quill {
namespace {

// The search field's rounded well: the well colour at 65 % and a hairline just inside.
class SearchWell final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = AppTheme::well().resolve(palette());
        // Scales the alpha the colour already has, so a well colour with alpha 0.8 is drawn at
        // 0.52.
        fill.setAlphaF(fill.alphaF() * 0.65f);
        painter.setPen(QPen(AppTheme::hairline().resolve(palette()), 1));
        painter.setBrush(fill);
        // The 1-wide pen is centred on the path, so the path is moved in by half: at a width of
        // 100 it runs from 0.5 to 99.5 and the line covers 0 to 100 without being cut. Radius 5.5
        // on the path makes 6 at the outer edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    }
};

// Each read passes the stored number through galleryThumbSize(), so the raw setting is not used
// directly.
double storedThumbSize() {
    return galleryThumbSize(UserDefaults::standard().number(galleryThumbSizeKey));
}

}  // namespace

MacGalleryColumn::MacGalleryColumn(std::shared_ptr<MacWorkspaceModel> workspace, double gridSpacing, QWidget* parent)
    : QWidget(parent), workspace_(std::move(workspace)) {
    const int caption = QFontMetrics(AppTheme::captionFont()).height();

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);

    title_ = captionLabel(header, AppTheme::ink(), true);
    row->addWidget(title_);

    auto* well = new SearchWell(header);
    well->setMaximumWidth(280);
    auto* searchRow = new QHBoxLayout(well);
    searchRow->setContentsMargins(8, 5, 8, 5);
    searchRow->setSpacing(6);
    glass_ = new QLabel(well);
    searchRow->addWidget(glass_);
    search_ = new QLineEdit(well);
    search_->setFrame(false);
    search_->setFont(AppTheme::captionFont());
    search_->setPlaceholderText(L10n::text("mac.gallerySearch"));
    search_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette fieldPalette = search_->palette();
    // A transparent base lets the fill painted by SearchWell show behind the text.
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    search_->setPalette(fieldPalette);
    searchRow->addWidget(search_, 1);
    clear_ = new QToolButton(well);
    clear_->setAutoRaise(true);
    clear_->setIconSize(QSize(caption, caption));
    clear_->setAccessibleName(L10n::text("common.cancel"));
    // Clicking the clear button leaves the keyboard focus in the search field, so typing can go
    // on.
    clear_->setFocusPolicy(Qt::NoFocus);
    searchRow->addWidget(clear_);
    row->addWidget(well, 2);

    // The flexible space: at least 8 (the row's spacing already exceeds it).
    row->addStretch(1);

    gridSymbol_ = new QLabel(header);
    gridSymbol_->setAccessibleName({});
    row->addWidget(gridSymbol_);

    slider_ = new QSlider(Qt::Horizontal, header);
    slider_->setRange(int(kGalleryMinThumbSize), int(kGalleryMaxThumbSize));
    slider_->setFixedWidth(130);
    slider_->setAccessibleName(L10n::text("mac.galleryThumbSize"));
    row->addWidget(slider_);

    const SortAndCount ends = addSortAndCount(row, header);
    picker_ = ends.picker;
    count_ = ends.count;

    grid_ = new GalleryGrid(workspace_, gridSpacing, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(new HairlineDivider(this));
    column->addWidget(grid_, 1);

    // The first fill has to wait for the grid: applyThumbSize() writes to grid_ and
    // refreshHeader() counts its items.
    refreshSymbols();
    applyThumbSize();
    refreshHeader();

    // After the grid's own connections, so the count reads the grid's new list.
    auto* model = workspace_.get();
    connect(model, &MacWorkspaceModel::imageFilesChanged, this, &MacGalleryColumn::refreshHeader);
    connect(model, &MacWorkspaceModel::gallerySearchTextChanged, this, &MacGalleryColumn::refreshHeader);
    connect(model, &MacWorkspaceModel::selectedFolderURLChanged, this, &MacGalleryColumn::refreshHeader);
    // textEdited is emitted for the user's edits but not for setText(), so the text written by
    // refreshHeader() is not sent back to the workspace.
    connect(search_, &QLineEdit::textEdited, this,
            [this](const QString& text) { workspace_->setGallerySearchText(text); });
    // The field itself is emptied by refreshHeader() when the workspace reports the new text.
    connect(clear_, &QToolButton::clicked, this, [this] { workspace_->setGallerySearchText({}); });
    // A drag resizes this grid live and stores the size once, when the knob is let
    // go (every store rewrites the settings file); other changes store at once.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (slider_->isSliderDown()) {
            grid_->setThumbSize(value);
        } else {
            // The grid is not resized here; the settings' change signal does it through
            // applyThumbSize().
            UserDefaults::standard().set(galleryThumbSizeKey, double(value));
        }
    });
    connect(slider_, &QSlider::sliderReleased, this,
            [this] { UserDefaults::standard().set(galleryThumbSizeKey, double(slider_->value())); });
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString& key) {
        if (key == galleryThumbSizeKey) applyThumbSize();
        if (key == filmstripSortKey) resortListing();
    });
}

void MacGalleryColumn::refreshSymbols() {
    // gridSymbol_ is created after glass_ and clear_ and starts as null, so this one test covers
    // all three. clear_ has no initial value and could not be tested itself; keep this order when
    // changing the header.
    if (!gridSymbol_) return;  // a palette change while the header is being built
    const QColor muted = AppTheme::inkMuted().resolve(palette());
    const int caption = QFontMetrics(AppTheme::captionFont()).height();
    glass_->setPixmap(SymbolIcon::pixmap(QStringLiteral("magnifyingglass"), muted, caption, devicePixelRatioF()));
    clear_->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), muted));
    gridSymbol_->setPixmap(SymbolIcon::pixmap(QStringLiteral("square.grid.2x2"), muted, caption, devicePixelRatioF()));
}

void MacGalleryColumn::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refreshSymbols();
}

void MacGalleryColumn::refreshHeader() {
    title_->setText(listingTitle(workspace_->selectedFolderURL()));
    // setText() moves the cursor to the end, so it is called only when the texts differ. Typing an
    // a into the middle of "ct" makes field and workspace both "cat", and the cursor stays where
    // it was.
    if (search_->text() != workspace_->gallerySearchText()) search_->setText(workspace_->gallerySearchText());
    clear_->setVisible(!workspace_->gallerySearchText().isEmpty());
    // Counts the grid's items, which the search has filtered, not the workspace's imageFiles.
    count_->setText(L10n::macFilmstripImageCount(qint64(grid_->items().size())));
}

void MacGalleryColumn::applyThumbSize() {
    const double t = storedThumbSize();
    {
        // Without the blocker the slider's handler would store the whole number over the exact
        // setting: a stored 100.4 shown as 100 would become 100. The grid below gets the exact
        // value.
        const QSignalBlocker block(slider_);
        slider_->setValue(galleryThumbSizeRounded(t));
    }
    grid_->setThumbSize(t);
}

void MacGalleryColumn::resortListing() {
    // isVisible() is also false when a parent is hidden. Outside gallery mode the re-sorting is
    // left to the filmstrip, which follows the same setting while it is shown.
    if (!isVisible()) return;
    workspace_->setImageFiles(sortImageFiles(workspace_->imageFiles(), loadFilmstripSortOrder()));
}

void MacGalleryColumn::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppTheme::columnBackdrop().resolve(palette()));
}

}  // namespace quill
