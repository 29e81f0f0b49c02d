/*
 * Builds the editor's three panels and keeps their widgets in step with a shared state object.
 * Control runs in a circle: a widget's signal calls an operation on the state, the state's change
 * signal runs the matching sync or refresh function, and that function writes the values back into
 * the widgets. The rebuilding_ flag breaks the circle where a write-back would fire the same
 * signal as a user's action. The refresh functions use the widget pointers unchecked, so the
 * panels have to be built before any of them runs.
 */
#include "Views/Tools/MultipleExposureEditorView.h"

#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Tools/MultipleExposureEditorState.h"
#include "Tools/ToolPluginPreviewZoomState.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/FocusedWheel.h"
#include "Views/Shell/SymbolIcon.h"
#include "Views/Tools/MultipleExposurePreviewCanvas.h"
#include "Views/Tools/ToolPluginPreviewChrome.h"
#include "Views/Tools/ToolPluginShellView.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace quill {
namespace {

constexpr int kThumbnailSize = 36;
// The order here is the order of the buttons from left to right.
constexpr MultipleExposureBlendMode kModes[] = {MultipleExposureBlendMode::normal, MultipleExposureBlendMode::weighted,
                                                MultipleExposureBlendMode::additive, MultipleExposureBlendMode::screen};
// Holds the layer's id as a string on each list item, so an item leads back to its layer whatever
// row it is in.
constexpr int kLayerIDRole = Qt::UserRole + 1;

QFont scaledFont(double factor, QFont::Weight weight = QFont::Normal) {
    QFont font = AppTheme::bodyFont();
    // A font sized in pixels reports −1 points; it is left at its own size, since Qt refuses a
    // point size that is not positive.
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

QLabel* sectionLabel(const char* key, QWidget* parent) {
    auto* label = new QLabel(L10n::text(key), parent);
    label->setFont(scaledFont(0.95, QFont::DemiBold));
    return label;
}

// Secondary text; marked so that an appearance change can colour it again.
void setSecondary(QLabel* label, const QPalette& appearance);
void setSecondary(QLabel* label) { setSecondary(label, label->palette()); }

// The colour is resolved against the palette passed in, which need not be the label's own.
// changeEvent() depends on this to colour labels whose palettes still hold the old appearance.
void setSecondary(QLabel* label, const QPalette& appearance) {
    label->setProperty("secondaryText", true);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, AppTheme::textSecondary().resolve(appearance));
    label->setPalette(p);
}

// The thumbnail: the image filling the square (cropped), rounded corners; grey
// when the layer has no image.
QPixmap thumbnail(const QImage& image, qreal dpr) {
    // The pixmap is allocated in device pixels, 72 × 72 at a ratio of 2, while the painter below
    // goes on working in logical units of 36 × 36.
    QPixmap pixmap(QSize(kThumbnailSize, kThumbnailSize) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, kThumbnailSize, kThumbnailSize), 4, 4);
    painter.setClipPath(clip);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        painter.fillRect(QRectF(0, 0, kThumbnailSize, kThumbnailSize), QColor(128, 128, 128, 51));
        return pixmap;
    }
    // The larger ratio makes the image cover the square. An image of 72 × 48 gets max(0.5, 0.75) =
    // 0.75 and is drawn at 54 × 36 from x = −9, so the clip cuts 9 units off each side.
    const double scale = std::max(double(kThumbnailSize) / image.width(), double(kThumbnailSize) / image.height());
    const QSizeF drawn(image.width() * scale, image.height() * scale);
    const QRectF target((kThumbnailSize - drawn.width()) / 2, (kThumbnailSize - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    // Reduced to its final device size first, 108 × 72 for that example at a ratio of 2. A smooth
    // scale averages the source pixels, whereas the painter's own filtering would skip many of
    // them in a strong reduction.
    const QImage small = image.scaled((drawn * dpr).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(target, small);
    return pixmap;
}

// A row: thumbnail, the name elided in the middle, and opacity % with the
// transparency symbol.
class LayerRow final : public QWidget {
public:
    // The row takes what it shows from the layer once and keeps no link to it. A changed layer
    // therefore needs a new row, which rebuildList() makes.
    LayerRow(const MultipleExposureLayer& layer, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 3, 4, 3);
        row->setSpacing(8);
        auto* thumb = new QLabel(this);
        thumb->setFixedSize(kThumbnailSize, kThumbnailSize);
        thumb->setPixmap(thumbnail(layer.previewCGImage.isNull() ? layer.cgImage : layer.previewCGImage,
                                   devicePixelRatioF()));
        row->addWidget(thumb);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        name_ = new QLabel(this);
        name_->setObjectName(QStringLiteral("name"));
        fileName_ = layer.fileName;
        name_->setMinimumWidth(20);
        // The size hint is ignored so that a long file name cannot widen the row; the name is
        // shortened to the width the layout leaves it.
        name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(name_);
        auto* caption = new QHBoxLayout;
        caption->setSpacing(6);
        auto* percent = new QLabel(MultipleExposureEditorView::percentText(layer.opacity), this);
        percent->setObjectName(QStringLiteral("opacity"));
        percent->setFont(AppTheme::captionFont());
        setSecondary(percent);
        caption->addWidget(percent);
        if (layer.hasTransparency) {
            auto* icon = new QLabel(this);
            icon->setObjectName(QStringLiteral("transparency"));
            icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("person.crop.rectangle"),
                                               AppTheme::textSecondary().resolve(palette()), 12, devicePixelRatioF()));
            icon->setToolTip(L10n::text("multipleExposure.transparentLayer"));
            caption->addWidget(icon);
        }
        caption->addStretch(1);
        column->addLayout(caption);
        row->addLayout(column, 1);
        // Lets clicks and drags fall through to the list underneath. Otherwise the row widget
        // would take them, and the list could neither select nor move the item.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The label has no text until the row gets its first size. Each later resize shortens the
        // full fileName_ again, not the text already shortened, so a wider row brings letters
        // back.
        name_->setText(name_->fontMetrics().elidedText(fileName_, Qt::ElideMiddle, name_->width()));
    }

private:
    QLabel* name_;
    QString fileName_;
};

QPushButton* symbolButton(const char* key, QWidget* parent) {
    auto* button = new QPushButton(L10n::text(key), parent);
    // In a dialog an auto-default button takes over the Enter key while it has focus; this leaves
    // Enter to the default button, Save.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

QString MultipleExposureEditorView::percentText(double value) {
    const double v = value * 100;
    // Rounding a NaN or an infinity to an integer has no defined result, so these show as 0. A
    // value of 0.125 gives 12.5 and shows as 13.
    const long long n = std::isfinite(v) ? std::llround(v) : 0;
    return L10n::format("multipleExposure.percentFormat", n);
}

QStringList MultipleExposureEditorView::captureFactLines(const MultipleExposureLayer& layer) {
    QStringList lines;
    if (layer.exposureLabel)
        lines << L10n::format("multipleExposure.exposureLine", L10n::text("photoInfo.exposure"), *layer.exposureLabel);
    if (layer.apertureLabel) lines << *layer.apertureLabel;
    if (layer.isoLabel) lines << *layer.isoLabel;
    // The fallback appears only if all three labels are missing; with one or two present, the
    // others are simply left out.
    if (lines.isEmpty()) lines << L10n::text("photoInfo.unavailable");
    return lines;
}

MultipleExposureEditorView::MultipleExposureEditorView(std::shared_ptr<MultipleExposureEditorState> state,
                                                       MultipleExposureExportServices exportServices, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), exportServices_(std::move(exportServices)) {
    setObjectName(QStringLiteral("MultipleExposureEditorView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // C++ does not fix the order in which these three arguments are evaluated, so no make function
    // may use a widget that another one creates. Each of them may use state_, which the
    // initialiser list has already set.
    shell_ = new ToolPluginShellView(makeSidePanel(), makePreviewPanel(), makeFooter(), this);
    layout->addWidget(shell_);

    auto* s = state_.get();
    // Opacity and scale are part of a layer, so a change to the layers also refreshes the controls
    // of the selection, not just the list.
    connect(s, &MultipleExposureEditorState::layersChanged, this, [this] {
        rebuildList();
        refreshSelection();
        refreshLayout();
        refreshFooter();
    });
    connect(s, &MultipleExposureEditorState::selectedLayerIDChanged, this, [this] {
        syncListSelection();
        refreshSelection();
    });
    connect(s, &MultipleExposureEditorState::blendModeChanged, this, [this] {
        for (MultipleExposureBlendMode mode : kModes) blendButton(mode)->setChecked(mode == state_->blendMode());
        refreshLayout();
    });
    connect(s, &MultipleExposureEditorState::canvasSizeChanged, this, &MultipleExposureEditorView::refreshLayout);
    connect(s, &MultipleExposureEditorState::previewImageChanged, this, &MultipleExposureEditorView::refreshPreview);
    connect(s, &MultipleExposureEditorState::isRenderingPreviewChanged, this,
            &MultipleExposureEditorView::refreshPreview);
    connect(s, &MultipleExposureEditorState::isExportingChanged, this, &MultipleExposureEditorView::refreshFooter);
    connect(s, &MultipleExposureEditorState::statusChanged, this, &MultipleExposureEditorView::refreshStatus);

    // The signals report changes only, so the state's present values are copied into the widgets
    // once by hand.
    for (MultipleExposureBlendMode mode : kModes) blendButton(mode)->setChecked(mode == state_->blendMode());
    rebuildList();
    refreshSelection();
    refreshLayout();
    refreshFooter();
    refreshPreview();
    refreshStatus();
    refreshIcons();
}

MultipleExposureEditorView::~MultipleExposureEditorView() {
    // alert_ is a QPointer and reads as null once a closed box has deleted itself.
    if (alert_) alert_->deleteLater();
}

QWidget* MultipleExposureEditorView::makeSidePanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(12);

    auto* heading = new QLabel(L10n::text("multipleExposure.layers"), panel);
    heading->setFont(scaledFont(1.05, QFont::DemiBold));
    heading->setToolTip(L10n::text("multipleExposure.layersStackHelp"));
    column->addWidget(heading);

    list_ = new QListWidget(panel);
    list_->setObjectName(QStringLiteral("layerList"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setAlternatingRowColors(true);
    list_->setMinimumHeight(160);
    list_->setToolTip(L10n::text("multipleExposure.layersStackHelp"));
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(list_, 1);
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        // Selection changes made by rebuildList() and syncListSelection() are not the user's
        // choice and must not be written to the state.
        if (rebuilding_) return;
        const auto items = list_->selectedItems();
        if (items.isEmpty()) {
            syncListSelection();  // the list cannot clear the selection
            return;
        }
        state_->setSelectedLayerID(QUuid(items.first()->data(kLayerIDRole).toString()));
    });
    // Qt gives the moved rows as start to end inclusive, and row as the place they go in front of,
    // counted before the move. Dragging the first of three rows to the bottom arrives as start 0,
    // end 0, row 3.
    connect(list_->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int end, const QModelIndex&, int row) {
                if (rebuilding_) return;
                // The call below is queued so that the list can finish its own drop first. A
                // layersChanged in answer would run rebuildList(), which clears the list, and that
                // must not happen while the model is still reporting the move.
                std::set<std::size_t> sources;
                for (int i = start; i <= end; ++i) sources.insert(std::size_t(i));
                // The list already shows the new order; the state's is authoritative.
                QMetaObject::invokeMethod(
                    this, [this, sources, row] { state_->moveLayers(sources, std::size_t(row)); },
                    Qt::QueuedConnection);
            });

    column->addWidget(sectionLabel("multipleExposure.blendMode", panel));
    auto* modes = new QHBoxLayout;
    modes->setSpacing(0);
    blendGroup_ = new QButtonGroup(this);
    // Exclusive also means that a click on the chosen button cannot uncheck it, so one mode stays
    // marked.
    blendGroup_->setExclusive(true);
    for (MultipleExposureBlendMode mode : kModes) {
        auto* button = new QPushButton(L10n::text(labelKey(mode)), panel);
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setObjectName(rawValue(mode));
        // The mode's integer value serves as the button's id, by which blendButton() finds it
        // again.
        blendGroup_->addButton(button, int(mode));
        modes->addWidget(button);
        // clicked comes from a user's press and not from setChecked(), so marking the button from
        // the state does not call back here and needs no rebuilding_ check.
        connect(button, &QPushButton::clicked, this, [this, mode] { state_->setBlendMode(mode); });
    }
    column->addLayout(modes);

    selectedGroup_ = new QWidget(panel);
    auto* group = new QVBoxLayout(selectedGroup_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(12);
    // Creates a slider and its value label, stores them in the two members passed by reference and
    // appends the row to the group. The order of the calls is thus the order on screen.
    const auto sliderRow = [&](QSlider*& slider, QLabel*& value, int maximum) {
        auto* row = new QHBoxLayout;
        slider = new QSlider(Qt::Horizontal, selectedGroup_);
        // QSlider holds integers only, so positions are thousandths: 350 stands for 0.35, and a
        // maximum of 2000 for a scale of 2.
        slider->setRange(0, maximum);
        takeWheelOnlyWhenFocused(slider);
        value = new QLabel(selectedGroup_);
        // A fixed width keeps the slider from changing length under the user's pointer as the
        // percentage gains or loses a digit.
        value->setFixedWidth(48);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        row->addWidget(slider, 1);
        row->addWidget(value);
        group->addLayout(row);
    };
    group->addWidget(sectionLabel("multipleExposure.opacityOfSelection", selectedGroup_));
    sliderRow(opacity_, opacityValue_, 1000);
    group->addWidget(sectionLabel("multipleExposure.layerZoom", selectedGroup_));
    sliderRow(scale_, scaleValue_, 2000);
    connect(opacity_, &QSlider::valueChanged, this, [this](int v) {
        if (!rebuilding_) state_->setOpacity(v / 1000.0);
    });
    connect(scale_, &QSlider::valueChanged, this, [this](int v) {
        if (!rebuilding_) state_->setScale(v / 1000.0);
    });
    // Starts empty; refreshSelection() fills it anew for each selected layer.
    facts_ = new QWidget(selectedGroup_);
    auto* factsColumn = new QVBoxLayout(facts_);
    factsColumn->setContentsMargins(0, 0, 0, 0);
    factsColumn->setSpacing(2);
    group->addWidget(facts_);
    weights_ = symbolButton("multipleExposure.calculateFromCapture", selectedGroup_);
    connect(weights_, &QPushButton::clicked, this, [this] { state_->applyExifWeights(); });
    group->addWidget(weights_, 0, Qt::AlignLeft);
    column->addWidget(selectedGroup_);

    auto* layoutRow = new QHBoxLayout;
    layoutRow->setSpacing(8);
    crop_ = symbolButton("multipleExposure.cropToOverlap", panel);
    crop_->setToolTip(L10n::text("multipleExposure.cropToOverlapHelp"));
    fit_ = symbolButton("multipleExposure.fitCanvasToLayers", panel);
    reset_ = symbolButton("multipleExposure.resetPositions", panel);
    connect(crop_, &QPushButton::clicked, this, [this] { state_->cropToOverlap(); });
    connect(fit_, &QPushButton::clicked, this, [this] { state_->fitCanvasToLayers(); });
    connect(reset_, &QPushButton::clicked, this, [this] { state_->resetPositions(); });
    auto* layoutButtons = new QVBoxLayout;
    layoutButtons->setSpacing(8);
    layoutButtons->addWidget(crop_, 0, Qt::AlignLeft);
    layoutButtons->addWidget(fit_, 0, Qt::AlignLeft);
    layoutButtons->addWidget(reset_, 0, Qt::AlignLeft);
    layoutRow->addLayout(layoutButtons);
    layoutRow->addStretch(1);
    column->addLayout(layoutRow);
    column->addStretch(0);
    return panel;
}

QWidget* MultipleExposureEditorView::makePreviewPanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* hint = new QLabel(L10n::text("multipleExposure.previewHint"), panel);
    hint->setFont(AppTheme::captionFont());
    setSecondary(hint);
    column->addWidget(hint);

    // refreshPreview() picks pages by number, so the order of adding matters: the canvas is 0, the
    // busy page 1 and the blank page 2.
    previewStack_ = new QStackedWidget;
    canvas_ = new MultipleExposurePreviewCanvas(state_);
    previewStack_->addWidget(canvas_);
    auto* busyPage = new QWidget;
    auto* busyLayout = new QVBoxLayout(busyPage);
    auto* busy = new QProgressBar(busyPage);
    // An equal minimum and maximum of 0 turn the bar into a moving busy indicator without a value.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumWidth(120);
    busyLayout->addWidget(busy, 0, Qt::AlignCenter);
    previewStack_->addWidget(busyPage);
    previewStack_->addWidget(new QWidget);  // nothing
    column->addWidget(new ToolPluginPreviewChrome(state_->zoom(), previewStack_, panel), 1);
    return panel;
}

QWidget* MultipleExposureEditorView::makeFooter() {
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    count_ = new QLabel(footer);
    setSecondary(count_);
    row->addWidget(count_);
    errorLine_ = new QLabel(footer);
    errorLine_->setObjectName(QStringLiteral("errorLine"));
    errorLine_->setFont(AppTheme::captionFont());
    errorLine_->setStyleSheet(QStringLiteral("color: #d03030;"));
    row->addWidget(errorLine_);
    row->addStretch(1);
    cancel_ = new QPushButton(L10n::text("common.cancel"), footer);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // The local copy keeps the state alive until cancel() returns, even if this view and its
        // state_ are destroyed during the call.
        const auto keep = state_;  // the cancel callback may close the window
        keep->cancel();
    });
    row->addWidget(cancel_);
    save_ = new QPushButton(L10n::text("multipleExposure.saveEllipsis"), footer);
    save_->setDefault(true);
    // The button gets a layout of its own so that the progress bar can sit inside it.
    // refreshFooter() empties the button's text while the bar is visible, or the two would
    // overlap.
    auto* saveLayout = new QHBoxLayout(save_);
    saveLayout->setContentsMargins(8, 2, 8, 2);
    saveProgress_ = new QProgressBar(save_);
    saveProgress_->setRange(0, 0);
    saveProgress_->setTextVisible(false);
    saveProgress_->setMaximumHeight(8);
    saveProgress_->hide();
    saveLayout->addWidget(saveProgress_);
    connect(save_, &QPushButton::clicked, this,
            [this] { exportMultipleExposure(state_, exportServices_); });
    row->addWidget(save_);
    return footer;
}

QPushButton* MultipleExposureEditorView::blendButton(MultipleExposureBlendMode mode) const {
    // The cast holds because makeSidePanel() puts only QPushButtons into the group. A mode that is
    // not in kModes has no button and gives null.
    return static_cast<QPushButton*>(blendGroup_->button(int(mode)));
}

void MultipleExposureEditorView::rebuildList() {
    // Clearing the list drops its selection and fires itemSelectionChanged, which would otherwise
    // be handled in the middle of the rebuild.
    rebuilding_ = true;
    list_->clear();
    // Row numbers have to equal layer indices, because the rowsMoved handler passes rows straight
    // to moveLayers().
    for (const MultipleExposureLayer& layer : state_->layers()) {
        auto* item = new QListWidgetItem(list_);
        item->setData(kLayerIDRole, layer.id.toString());
        // 36 + 8 = 44 high, enough for the thumbnail and the row's margins of 3 above and below.
        item->setSizeHint(QSize(0, kThumbnailSize + 8));
        // Without the drop-enabled flag an item is no drop target itself, so a dragged row lands
        // between others and never on top of one.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        list_->setItemWidget(item, new LayerRow(layer, list_));
    }
    // The flag is a plain bool and does not nest: syncListSelection() sets it and leaves it false,
    // so it is called only after the rebuild is over.
    rebuilding_ = false;
    syncListSelection();
}

void MultipleExposureEditorView::syncListSelection() {
    const auto id = state_->selectedLayerID();
    rebuilding_ = true;
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        // With no selected layer in the state this is false for every row, and the list ends up
        // with nothing selected.
        const bool selected = id && QUuid(item->data(kLayerIDRole).toString()) == *id;
        if (item->isSelected() != selected) item->setSelected(selected);
        // Moves only the current row, from which the arrow keys go on; NoUpdate leaves the
        // selection as set above.
        if (selected) list_->setCurrentItem(item, QItemSelectionModel::NoUpdate);
    }
    rebuilding_ = false;
}

void MultipleExposureEditorView::refreshSelection() {
    const MultipleExposureLayer* layer = state_->selectedLayer();
    selectedGroup_->setVisible(layer != nullptr);
    if (!layer) return;
    // Without the flag, placing the handles would write rounded values into the layer: an opacity
    // of 0.3334 sets the slider to 333, and its handler would store 0.333.
    rebuilding_ = true;
    opacity_->setValue(int(std::lround(layer->opacity * 1000)));
    scale_->setValue(int(std::lround(layer->scale * 1000)));
    rebuilding_ = false;
    // The percentages come from the layer and not from the sliders. A scale of 2.5 would stop the
    // slider at 2000 but still read as 250.
    opacityValue_->setText(percentText(layer->opacity));
    scaleValue_->setText(percentText(layer->scale));
    auto* column = facts_->layout();
    // takeAt() hands over the layout item, and deleting that does not delete the label it holds,
    // so both are deleted.
    while (auto* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& line : captureFactLines(*layer)) {
        auto* label = new QLabel(line, facts_);
        label->setFont(AppTheme::captionFont());
        setSecondary(label);
        column->addWidget(label);
    }
    bool anyOpaque = false;
    // One layer without transparency is enough to enable the button.
    for (const auto& l : state_->layers()) anyOpaque = anyOpaque || !l.hasTransparency;
    weights_->setEnabled(anyOpaque);
}

void MultipleExposureEditorView::refreshLayout() {
    crop_->setVisible(state_->canCropToOverlap());
    fit_->setVisible(state_->canFitCanvasToLayers());
    reset_->setEnabled(state_->canResetPositions());
}

void MultipleExposureEditorView::refreshFooter() {
    const auto n = qint64(state_->layers().size());
    count_->setText(L10n::multipleExposureImagesSelected(n));
    const bool exporting = state_->isExporting();
    save_->setText(exporting ? QString() : L10n::text("multipleExposure.saveEllipsis"));
    saveProgress_->setVisible(exporting);
    save_->setEnabled(n >= 2 && !exporting);
}

void MultipleExposureEditorView::refreshPreview() {
    // An existing image wins over the busy page, so the last preview stays in view while a new one
    // renders.
    if (!state_->previewImage().isNull())
        previewStack_->setCurrentIndex(0);
    else
        previewStack_->setCurrentIndex(state_->isRenderingPreview() ? 1 : 2);
    // A new image leaves the page index as it was, so the stack alone would not cause a repaint.
    canvas_->update();
}

void MultipleExposureEditorView::refreshStatus() {
    // The status carries no code, so the special cases are recognised by comparing its text with
    // the localised strings. A state that words one of them differently gets the red line and no
    // alert.
    const auto message = state_->statusMessage();
    const bool error = state_->isErrorStatus() && message.has_value();
    const QString exif = L10n::text("multipleExposure.exifMissing");
    const QString exportFailed = L10n::text("multipleExposure.exportFailed");
    const QString crop = L10n::text("multipleExposure.cropEmptyIntersection");
    const bool showLine = error && *message != exif && *message != exportFailed;
    errorLine_->setText(showLine ? *message : QString());
    errorLine_->setVisible(showLine);

    const char* titleKey = nullptr;
    if (error && *message == exif) titleKey = "multipleExposure.exifMissingTitle";
    if (error && *message == crop) titleKey = "multipleExposure.cropEmptyIntersectionTitle";
    if (error && *message == exportFailed) titleKey = "multipleExposure.exportFailedTitle";
    // The same message reported again keeps the open box instead of stacking a second one on it.
    if (alert_ && titleKey && alertMessage_ == *message) return;
    if (QMessageBox* old = alert_) {
        // Closed because the status moved on: its closing must not clear the new one.
        alert_ = nullptr;
        alertMessage_.clear();
        old->close();
    }
    // Reached after the old box was closed, so a cleared status or one without an alert also takes
    // the box off the screen.
    if (!titleKey) return;
    alertMessage_ = *message;
    auto* box = new QMessageBox(QMessageBox::Warning, L10n::text(titleKey), *message, QMessageBox::NoButton, this);
    // With the reject role, Escape and the window's close button count as this button.
    box->addButton(L10n::text("common.ok"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, box] {
        // finished also arrives from the close() above, but by then alert_ no longer points to
        // this box, so the newer status is left alone.
        if (alert_ != box) return;
        alert_ = nullptr;
        alertMessage_.clear();
        // Comes last because clearing can lead straight back into refreshStatus(), which must find
        // no alert left to close.
        state_->clearStatus();
    });
    // Set before the box opens so that the finished handler recognises it. open() returns at once
    // and does not wait for an answer.
    alert_ = box;
    box->open();
}

// Icons and style sheets hold fixed colours once made, so this has to run again after each palette
// change.
void MultipleExposureEditorView::refreshIcons() {
    const QColor ink = AppTheme::textPrimary().resolve(palette());
    const QColor muted = AppTheme::textSecondary().resolve(palette());
    weights_->setIcon(SymbolIcon::icon(QStringLiteral("wand.and.stars"), ink, muted));
    crop_->setIcon(SymbolIcon::icon(QStringLiteral("crop"), ink, muted));
    fit_->setIcon(SymbolIcon::icon(QStringLiteral("rectangle.inset.filled"), ink, muted));
    reset_->setIcon(SymbolIcon::icon(QStringLiteral("arrow.counterclockwise"), ink, muted));
    // The chosen blend mode stands out in the accent colour, in either appearance.
    const QColor accent = AppTheme::accent().resolve(palette());
    // %1 to %4 are the surface, ink, muted and accent colours as hex names; the second %4 is
    // filled by the same argument.
    const QString style =
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-radius: 3px; "
                       "padding: 3px 6px; } QPushButton:checked { background-color: %4; color: white; "
                       "border-color: %4; }")
            .arg(AppTheme::surface().resolve(palette()).name(), ink.name(), muted.name(), accent.name());
    for (MultipleExposureBlendMode mode : kModes) blendButton(mode)->setStyleSheet(style);
    // Rows keep their own text colours: a light tint of the accent marks the selected one.
    QPalette listPalette = list_->palette();
    // Only the list's palette is changed, so this does not send the view back into changeEvent().
    QColor tint = accent;
    tint.setAlphaF(0.35);
    listPalette.setColor(QPalette::Highlight, tint);
    list_->setPalette(listPalette);
}

void MultipleExposureEditorView::changeEvent(QEvent* event) {
    // weights_ is null until makeSidePanel() has created it; a palette change before that finds
    // nothing to colour.
    if (event->type() == QEvent::PaletteChange && weights_) {
        refreshIcons();
        // The transparency symbol is a finished pixmap in the old colour, so the rows are made
        // anew. This comes before the loop so that the percentage labels of the new rows are
        // coloured too.
        rebuildList();
        for (QLabel* label : findChildren<QLabel*>())
            if (label->property("secondaryText").toBool()) setSecondary(label, palette());  // children not updated yet
    }
    QWidget::changeEvent(event);
}

}  // namespace quill
