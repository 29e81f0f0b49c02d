/*
 * Shows the LUT store as a list that can be edited, and turns the controller's state into a status
 * text, a flow sheet and two alerts. Buttons, keys and drops call the controller; the store's
 * itemsChanged signal then rebuilds the rows, so the edit handlers never change the list
 * themselves. The controller's changed signal runs refresh(), whose sync functions open or close
 * each child window to match. An alert's pointer is cleared before the controller's side closes
 * it, which lets its finished handler tell that apart from a user's choice.
 */
#include "Views/LUTLibrary/LUTLibraryView.h"

#include "LUTLibrary/LUTStore.h"
#include "Platform/L10n.h"
#include "Views/LUTLibrary/GMICFlowSheetView.h"
#include "Views/LUTLibrary/PlainName.h"
#include "Views/LUTLibrary/SheetChrome.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/AppearancePreference.h"
#include "Views/Shell/SymbolIcon.h"

#include <QAction>
#include <QDropEvent>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quill {
namespace {

constexpr int kIdRole = Qt::UserRole + 1;

// The default file chooser. Cancelling gives an empty list, which openImportPanel() takes as
// nothing to do.
QStringList chooseCubeFiles(QWidget* parent) {
    QFileDialog panel(parent, L10n::text("lut.importPanelHint"));
    panel.setFileMode(QFileDialog::ExistingFiles);
    panel.setNameFilter(QStringLiteral("*.cube *.CUBE *.Cube"));
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    if (panel.exec() != QDialog::Accepted) return {};
    return panel.selectedFiles();
}

QToolButton* makeIconButton(const QString& objectName, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFixedSize(28, 28);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    // A click on a row's button leaves the keyboard focus where it was, so the list can go on
    // receiving Delete and the arrow keys.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// An alert titled "lut.gmic.offerTitle", with the title also as its headline (a
// sheet may show no title bar) and `message` below it as plain text.
QMessageBox* makeAlert(QMessageBox::Icon icon, const QString& message, QWidget* parent) {
    const QString title = L10n::text("lut.gmic.offerTitle");
    auto* box = new QMessageBox(icon, title, QString(), QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::RichText);
    // The headline is rich text for the sake of the bold tag, so the title has to be escaped.
    box->setText(QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()));
    box->setInformativeText(message);
    // Qt creates this label inside setInformativeText(), so the search must come after it. The
    // name is internal to Qt; if it is not found, the box simply keeps its own format and width.
    // Plain text makes markup in a message appear literally.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setMinimumWidth(300);
    }
    box->setWindowModality(Qt::WindowModal);
    applyAppearance(box, storedAppearance());
    return box;
}

}  // namespace

// MARK: List

LUTLibraryList::LUTLibraryList(LUTLibraryView* owner) : QListWidget(owner), owner_(owner) {
    setObjectName(QStringLiteral("list"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    // A row with a file name under its display name is taller than one without.
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

// The order of selectedRows() is not something to rely on. After sorting, selecting row 4 and then
// row 1 gives {1, 4}.
std::vector<int> LUTLibraryList::selectedOffsets() const {
    std::vector<int> offsets;
    for (const QModelIndex& index : selectionModel()->selectedRows()) offsets.push_back(index.row());
    std::sort(offsets.begin(), offsets.end());
    return offsets;
}

// Returns a gap between rows, from 0 to count, numbered before anything moves. With five rows, a
// drop above row 2 gives 2, below row 2 gives 3, and a target of -1 (empty space) gives 5, the
// end.
int LUTLibraryList::dropOffset(int targetRow, bool belowRow, int count) {
    if (targetRow < 0 || targetRow >= count) return count;
    return belowRow ? targetRow + 1 : targetRow;
}

void LUTLibraryList::dropEvent(QDropEvent* event) {
    // Only drags that began in this list can reorder it; the offsets below come from its own
    // selection.
    if (event->source() != this) {
        event->ignore();
        return;
    }
    const QModelIndex target = indexAt(event->position().toPoint());
    const bool overRow = target.isValid() && dropIndicatorPosition() != OnViewport;
    const int toOffset = dropOffset(overRow ? target.row() : -1, dropIndicatorPosition() == BelowItem, count());
    // Taken now and captured by value, because the rows and the selection may be different when
    // the timer fires.
    const std::vector<int> offsets = selectedOffsets();
    // The store moves; the rows are rebuilt from it once the drag has ended.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    QPointer<LUTLibraryView> owner(owner_);
    QTimer::singleShot(0, owner_, [owner, offsets, toOffset] {
        if (owner) owner->moveRows(offsets, toOffset);
    });
}

void LUTLibraryList::keyPressEvent(QKeyEvent* event) {
    // Backspace counts as well, since it is what the delete key of a Mac keyboard sends. The key
    // is consumed even with nothing selected, where deleteRows() does nothing.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        owner_->deleteRows(selectedOffsets());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

// MARK: Window

LUTLibraryView::LUTLibraryView(LUTStore& store, LUTLibraryController::Hooks hooks, FileChooser chooser,
                               QWidget* parent)
    : QDialog(parent), controller_(store, std::move(hooks)), chooser_(std::move(chooser)) {
    if (!chooser_) chooser_ = &chooseCubeFiles;
    setWindowTitle(L10n::text("lut.title"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(kMinimumSize);
    resize(kIdealSize);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* doneButton = new QPushButton(L10n::text("common.done"), this);
    doneButton->setObjectName(QStringLiteral("done"));
    doneButton->setAutoDefault(false);
    // accept() ends in done(), so this button also closes the controller and its child windows.
    connect(doneButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* importButton = new QPushButton(L10n::text("lut.importFiles"), this);
    importButton->setObjectName(QStringLiteral("importFiles"));
    importButton->setAutoDefault(false);
    connect(importButton, &QPushButton::clicked, this, &LUTLibraryView::openImportPanel);
    outer->addWidget(SheetChrome::makeBar(doneButton, L10n::text("lut.title"), importButton, this));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 8, 16, 12);
    body->setSpacing(6);
    header_ = new QLabel(L10n::text("lut.title"), this);
    QFont headerFont = AppTheme::captionFont();
    headerFont.setWeight(QFont::DemiBold);
    header_->setFont(headerFont);
    body->addWidget(header_);

    content_ = new QStackedWidget(this);
    auto* emptyPage = new QWidget(content_);
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->setContentsMargins(0, 8, 0, 8);
    QString emptyHint = L10n::text("lut.emptyHint");
    if (!controller_.packAvailable()) emptyHint += QStringLiteral("\n\n") + L10n::text("lut.gmic.unavailable");
    emptyHint_ = new QLabel(emptyHint, emptyPage);
    emptyHint_->setObjectName(QStringLiteral("emptyHint"));
    emptyHint_->setFont(AppTheme::captionFont());
    emptyHint_->setWordWrap(true);
    emptyHint_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    emptyLayout->addWidget(emptyHint_);
    emptyLayout->addStretch(1);
    // rebuildRows() picks the page by index: the hint is 0 and the list is 1.
    content_->addWidget(emptyPage);
    list_ = new LUTLibraryList(this);
    content_->addWidget(list_);
    body->addWidget(content_, 1);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setFont(AppTheme::captionFont());
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the skipped files can be copied
    body->addWidget(status_);
    outer->addLayout(body, 1);

    connect(&controller_.store(), &LUTStore::itemsChanged, this, &LUTLibraryView::rebuildRows);
    connect(&controller_, &LUTLibraryController::changed, this, &LUTLibraryView::refresh);
    // The signals report only later changes, so the present rows, colours and status are set up
    // here by direct calls.
    rebuildRows();
    applyColours();
    refresh();
}

LUTLibraryView::~LUTLibraryView() {
    // The child windows are deleted here by hand. Left to the QWidget destructor, they would go
    // only after controller_ is destroyed, although their callbacks still refer to it.
    controller_.close();
    delete sheet_.data();
    delete offer_.data();
    delete error_.data();
}

GMICFlowSheetView* LUTLibraryView::flowSheet() const { return sheet_; }

void LUTLibraryView::openImportPanel() {
    const QStringList paths = chooser_(this);
    if (paths.isEmpty()) return;  // cancelled: the status keeps its text
    controller_.importFiles(paths);
}

void LUTLibraryView::moveRows(const std::vector<int>& offsets, int toOffset) {
    // A drop or a Delete key can arrive with no row selected; such a call ends here.
    if (!offsets.empty()) controller_.move(offsets, toOffset);
}

void LUTLibraryView::deleteRows(const std::vector<int>& offsets) {
    if (!offsets.empty()) controller_.deleteItems(offsets);
}

// Makes all rows anew from the store. Text colours, icon colours and the enabled state of the
// arrows are fixed while a row is built, so a change to any of them needs another rebuild. The
// list's selection is lost with the old items.
void LUTLibraryView::rebuildRows() {
    const QColor primary = AppTheme::primaryText().resolve(palette());
    const QColor secondary = AppTheme::secondaryText().resolve(palette());
    QColor disabled = secondary;
    disabled.setAlphaF(0.3f);
    list_->clear();
    for (const LUTAsset& asset : controller_.store().items()) {
        auto* item = new QListWidgetItem(list_);
        item->setData(kIdRole, asset.id);
        // Qt::ItemIsDropEnabled is left out, so a dragged row can go between rows but not onto
        // one.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);

        auto* row = new QWidget(list_);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 5, 4, 5);
        layout->setSpacing(8);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        auto* name = new ElidedNameLabel(row);
        name->setObjectName(QStringLiteral("name"));
        name->setFont(AppTheme::bodyFont());
        name->setName(asset.displayName);
        SheetChrome::setTextColour(name, primary);
        names->addWidget(name);
        if (LUTLibraryController::showsFileName(asset)) {
            auto* fileName = new ElidedNameLabel(row);
            fileName->setObjectName(QStringLiteral("fileName"));
            fileName->setFont(AppTheme::captionFont());
            fileName->setName(asset.originalFileName);
            SheetChrome::setTextColour(fileName, secondary);
            names->addWidget(fileName);
        }
        layout->addLayout(names, 1);

        // The handlers keep the id and not the row number: a move or delete shifts the numbers,
        // while the id still names the same LUT.
        const QUuid id = asset.id;
        auto* up = makeIconButton(QStringLiteral("moveUp"), L10n::text("lut.moveUp"), row);
        up->setIcon(SymbolIcon::icon(QStringLiteral("chevron.up"), secondary, disabled));
        up->setEnabled(controller_.canMoveUp(id));
        connect(up, &QToolButton::clicked, this, [this, id] { controller_.moveUp(id); });
        auto* down = makeIconButton(QStringLiteral("moveDown"), L10n::text("lut.moveDown"), row);
        down->setIcon(SymbolIcon::icon(QStringLiteral("chevron.down"), secondary, disabled));
        down->setEnabled(controller_.canMoveDown(id));
        connect(down, &QToolButton::clicked, this, [this, id] { controller_.moveDown(id); });
        auto* trash = makeIconButton(QStringLiteral("delete"), L10n::text("common.delete"), row);
        trash->setIcon(SymbolIcon::icon(QStringLiteral("trash"), secondary, disabled));
        connect(trash, &QToolButton::clicked, this, [this, id] { controller_.deleteLUT(id); });
        for (QToolButton* button : {up, down, trash}) layout->addWidget(button, 0, Qt::AlignVCenter);

        auto* deleteAction = new QAction(L10n::text("common.delete"), row);
        connect(deleteAction, &QAction::triggered, this, [this, id] { controller_.deleteLUT(id); });
        // The action belongs to this row's widget, so its context menu deletes the LUT under the
        // pointer, not the whole selection.
        row->addAction(deleteAction);
        row->setContextMenuPolicy(Qt::ActionsContextMenu);

        // setItemWidget() does not size the item, so the height is taken from the row, after its
        // labels and buttons are in place.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    content_->setCurrentIndex(controller_.store().items().empty() ? 0 : 1);
}

// The sheet is handled first, so that when a flow ends with an error, its sheet is hidden before
// the alert opens.
void LUTLibraryView::refresh() {
    const auto& status = controller_.status();
    status_->setText(status.value_or(QString()));
    status_->setVisible(status.has_value());
    syncSheet();
    syncError();
    syncOffer();
}

void LUTLibraryView::syncOffer() {
    // Wanted and shown already agree, so a repeated changed signal neither opens a second box nor
    // closes one twice.
    if (controller_.showGMICOffer() == bool(offer_)) return;
    if (!controller_.showGMICOffer()) {
        QMessageBox* box = offer_;
        // Cleared before close(), because close() emits finished, and the handler below must then
        // see that this box is no longer the current one and report no choice.
        offer_ = nullptr;
        box->close();
        box->deleteLater();
        return;
    }
    auto* box = makeAlert(QMessageBox::NoIcon, L10n::text("lut.gmic.offerMessage"), this);
    box->setObjectName(QStringLiteral("offer"));
    QPushButton* load = box->addButton(L10n::text("lut.gmic.load"), QMessageBox::AcceptRole);
    load->setObjectName(QStringLiteral("load"));
    QPushButton* website = nullptr;
    if (controller_.canOpenWebsite()) {
        website = box->addButton(L10n::text("lut.gmic.viewWebsite"), QMessageBox::ActionRole);
        website->setObjectName(QStringLiteral("website"));
    }
    QPushButton* noThanks = box->addButton(L10n::text("lut.gmic.noThanks"), QMessageBox::RejectRole);
    noThanks->setObjectName(QStringLiteral("noThanks"));
    box->setDefaultButton(load);
    box->setEscapeButton(noThanks);
    connect(box, &QMessageBox::finished, this, [this, box, load, website] {
        if (offer_ != box) return;  // closed by the controller
        // Cleared before the choice is reported: the controller may answer with changed, and
        // syncOffer() must not find and close this box again.
        offer_ = nullptr;
        // The box is still emitting its signal and is asked for its clicked button below, so it
        // can be deleted only later.
        box->deleteLater();
        takeBackFocus();
        if (!controller_.showGMICOffer()) return;
        QAbstractButton* clicked = box->clickedButton();
        if (clicked == load) {
            controller_.chooseOfferLoad();
        } else if (website && clicked == website) {
            controller_.chooseOfferWebsite();
        } else {
            controller_.chooseOfferNoThanks();
        }
    });
    // Stored before open(), so a refresh() during the opening finds the box. open() returns at
    // once, and the answer comes through finished.
    offer_ = box;
    box->open();
}

void LUTLibraryView::syncError() {
    const auto& message = controller_.gmicError();
    if (message.has_value() == bool(error_)) return;
    if (!message) {
        QMessageBox* box = error_;
        error_ = nullptr;
        box->close();
        box->deleteLater();
        return;
    }
    auto* box = makeAlert(QMessageBox::Warning, *message, this);
    box->setObjectName(QStringLiteral("error"));
    QPushButton* done = box->addButton(L10n::text("common.done"), QMessageBox::RejectRole);
    box->setEscapeButton(done);
    connect(box, &QMessageBox::finished, this, [this, box] {
        // As with the offer, a box that is no longer current was closed from syncError(), and
        // there is nothing left to dismiss.
        if (error_ != box) return;
        error_ = nullptr;
        box->deleteLater();
        takeBackFocus();
        controller_.dismissError();
    });
    error_ = box;
    box->open();
}

void LUTLibraryView::syncSheet() {
    const auto& flow = controller_.gmicFlow();
    if (!flow) {
        if (sheet_) {
            GMICFlowSheetView* sheet = sheet_;
            sheet_ = nullptr;
            sheet->setFlow(std::nullopt);
            // hide() and not close(): close() would run the sheet's reject(), which without a flow
            // calls onClosed and so reports back to the controller, and does not hide the sheet.
            sheet->hide();
            // This may run inside a click on one of the sheet's own buttons, so the sheet must
            // outlive the current call.
            sheet->deleteLater();
            takeBackFocus();
        }
        return;
    }
    if (!sheet_) {
        GMICFlowSheetView::Actions actions;
        actions.onCancelProgress = [this] { controller_.cancelProgress(); };
        actions.onImportCategories = [this](const QStringList& folders, bool includeVariants) {
            controller_.importGMICCategories(folders, includeVariants);
        };
        actions.onCancelCategories = [this] { controller_.cancelCategories(); };
        actions.onClosed = [this] { controller_.sheetClosed(); };
        sheet_ = new GMICFlowSheetView(std::move(actions), {}, this);
        sheet_->setObjectName(QStringLiteral("flowSheet"));
        applyAppearance(sheet_, storedAppearance());
        // The flow is set before open(), so the sheet first appears on the right page and not on
        // the closing spinner. Later steps reuse the same sheet.
        sheet_->setFlow(flow);
        sheet_->open();
        return;
    }
    sheet_->setFlow(flow);
}

void LUTLibraryView::takeBackFocus() {
    // Activating makes sense only for a window on screen; while hidden, nothing is done.
    if (isVisible()) activateWindow();
}

void LUTLibraryView::applyColours() {
    const QColor secondary = AppTheme::secondaryText().resolve(palette());
    for (QLabel* label : {header_, emptyHint_, status_}) SheetChrome::setTextColour(label, secondary);
}

void LUTLibraryView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QPointer<LUTLibraryView> self(this);
    // The zero timer lets the show event finish before an alert can open over this window. The
    // window may be closed in between, hence the second look at isVisible(). This runs on every
    // show, and the controller decides whether an offer is due.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible()) self->controller_.offerGMICIfNeeded();
    });
}

void LUTLibraryView::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColours();
        // Row labels and icons get their colours only when they are built, so recolouring the
        // fixed labels is not enough.
        rebuildRows();
    }
}

// Both accept() and reject() come through here. The controller is closed first, and the direct
// refresh() then brings the child windows into line with it while this dialog is still open.
void LUTLibraryView::done(int result) {
    controller_.close();
    refresh();
    QDialog::done(result);
}

}  // namespace quill
