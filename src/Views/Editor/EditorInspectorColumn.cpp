/*
 * Lays out the inspector beside the photo: tool picker, scrolling tool panels, histogram and file
 * facts. The constructor builds all fixed widgets first, then connects the editor's signals, then
 * runs each refresh once, because the refreshes use those widgets without checking them. After
 * that, a signal leads to the refresh method that reads the matching data from the editor again.
 * The switches and chips change only the column's own view state, which applySectionVisibility and
 * setHistogramMode carry over to the widgets. The editor is held weakly, so each refresh has to
 * cope with its being gone.
 */
#include "Views/Editor/EditorInspectorColumn.h"

#include "Editor/EditorViewModel.h"
#include "Platform/ByteCountFormat.h"
#include "Platform/L10n.h"
#include "Restoration/BundledModelAvailability.h"
#include "Views/Editor/EditorInspectorToolPicker.h"
#include "Views/Editor/EditorToolPanels.h"
#include "Views/Editor/HistogramView.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/ClearScrollContent.h"
#include "Views/Shell/HairlineDivider.h"
#include "Views/Shell/SegmentChipButton.h"
#include "Views/Shell/TextStyle.h"
#include "Views/Shell/ToneLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quill {

namespace {

// Shared by the scroll content and the bottom sections, so their left and right edges line up.
constexpr int sectionMargin = 14;

QString pixelSize(std::int64_t width, std::int64_t height) {
    return QStringLiteral("%1 \u00D7 %2 px").arg(width).arg(height);
}

// An info row: caption font, selectable; `lines` > 0 wraps it to at most that many lines.
ToneLabel* infoRow(const QString& text, DynamicColor color, bool strong, int lines, QWidget* parent) {
    const QFont font = strong ? weighted(AppTheme::captionFont(), QFont::DemiBold) : AppTheme::captionFont();
    auto* label = new ToneLabel(text, std::move(color), font, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setCursor(Qt::IBeamCursor);
    if (lines > 0) {
        label->setWordWrap(true);
        // The height limit is what enforces the line count, as word wrap alone has none. With a
        // line spacing of 15, two lines allow 15 * 2 + 2 = 32 pixels, and text beyond that is cut
        // off.
        label->setMaximumHeight(QFontMetrics(font).lineSpacing() * lines + 2);
    }
    return label;
}

}  // namespace

EditorInspectorColumn::EditorInspectorColumn(std::shared_ptr<EditorViewModel> model,
                                             std::optional<QString> fallbackFileName, QString emptyMessage,
                                             std::function<void()> onNeedPreferences,
                                             std::shared_ptr<const EditorModelAvailability> models, QWidget* parent)
    : QWidget(parent), model_(model), fallbackFileName_(std::move(fallbackFileName)),
      onNeedPreferences_(std::move(onNeedPreferences)) {
    // Has to come before the picker is made, since the picker takes over the pointer.
    if (!models) models = std::make_shared<BundledModelAvailability>();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    picker_ = new EditorInspectorToolPicker(model, std::move(models), this);
    auto* pickerHolder = new QWidget(this);
    auto* pickerMargins = new QVBoxLayout(pickerHolder);
    pickerMargins->setContentsMargins(10, 10, 10, 10);
    pickerMargins->addWidget(picker_);
    column->addWidget(pickerHolder);
    column->addWidget(new HairlineDivider(this));

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    content_ = new QWidget;
    auto* contentColumn = new QVBoxLayout(content_);
    contentColumn->setContentsMargins(sectionMargin, sectionMargin, sectionMargin, sectionMargin);
    emptyLabel_ = new ToneLabel(emptyMessage, AppTheme::secondaryText(), AppTheme::bodyFont(), content_);
    emptyLabel_->setWordWrap(true);
    emptyLabel_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    contentColumn->addWidget(emptyLabel_);
    // Takes up the spare height, so that short content stays at the top.
    contentColumn->addStretch(1);
    setClearScrollContent(scroll_, content_);
    column->addWidget(scroll_, 1);
    column->addWidget(new HairlineDivider(this));
    column->addWidget(makeBottomSections());

    if (model) {
        const auto* m = model.get();
        // The info block depends on the image as well: without file facts it shows the image's own
        // pixel size.
        connect(m, &EditorViewModel::originalImageChanged, this, [this] {
            refreshPanels();
            refreshInfo();
        });
        connect(m, &EditorViewModel::histogramChanged, this, &EditorInspectorColumn::refreshHistogram);
        // Each tool's panel opens at its top, whatever the previous panel's scroll.
        connect(m, &EditorViewModel::selectedToolChanged, this, [this] { scroll_->verticalScrollBar()->setValue(0); });
        for (const auto signal : {&EditorViewModel::sourceFileInfoChanged, &EditorViewModel::fullCIImageChanged,
                                  &EditorViewModel::previewCIImageChanged})
            connect(m, signal, this, &EditorInspectorColumn::refreshInfo);
    }
    // The editor may already hold an image and a histogram, for which no further signal would
    // come.
    refreshPanels();
    refreshHistogram();
    refreshInfo();
    // Also sets the chips and the histogram view to the initial mode, as it ends in
    // setHistogramMode.
    applySectionVisibility();
}

EditorInspectorColumn::~EditorInspectorColumn() = default;

// Hands the new check box back through the toggle reference. The header has no parent here; it
// gets one when the caller adds it to a layout, so a caller that did not would have to delete it.
QWidget* EditorInspectorColumn::makeHeader(const char* titleKey, const char* toggleKey, QCheckBox*& toggle) {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new ToneLabel(L10n::text(titleKey), AppTheme::primaryText(),
                                 weighted(AppTheme::subheadlineFont(), QFont::DemiBold), header));
    row->addStretch(1);
    toggle = new QCheckBox(header);  // the label is hidden: it names the switch for accessibility
    // Checked before any slot is connected, so building the header triggers no visibility update.
    // It matches the initial value of the two show flags.
    toggle->setChecked(true);
    toggle->setAccessibleName(L10n::text(toggleKey));
    toggle->setToolTip(L10n::text(toggleKey));
    row->addWidget(toggle);
    return header;
}

QWidget* EditorInspectorColumn::makeBottomSections() {
    auto* sections = new QWidget(this);
    auto* column = new QVBoxLayout(sections);
    column->setContentsMargins(sectionMargin, sectionMargin, sectionMargin, sectionMargin);
    column->setSpacing(10);

    column->addWidget(makeHeader("mac.histogram", "mac.showHistogram", histogramToggle_));
    modeRow_ = new QWidget(sections);
    modeRow_->setAccessibleName(L10n::text("mac.histogramMode"));
    auto* chips = new QHBoxLayout(modeRow_);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(4);
    rgbChip_ = new SegmentChipButton(title(HistogramDisplayMode::rgb), true, modeRow_);
    monoChip_ = new SegmentChipButton(title(HistogramDisplayMode::mono), true, modeRow_);
    // Both chips get the same stretch, so they share the row's width equally.
    for (auto* chip : {rgbChip_, monoChip_}) {
        chip->setFont(AppTheme::captionFont());
        chips->addWidget(chip, 1);
    }
    column->addWidget(modeRow_);
    histogram_ = new HistogramView(sections, 120);
    column->addWidget(histogram_);

    column->addWidget(makeHeader("mac.info", "mac.showInfo", infoToggle_));
    infoBlock_ = new QWidget(sections);
    infoRows_ = new QVBoxLayout(infoBlock_);
    infoRows_->setContentsMargins(0, 0, 0, 0);
    infoRows_->setSpacing(4);
    column->addWidget(infoBlock_);

    connect(rgbChip_, &QAbstractButton::clicked, this, [this] { setHistogramMode(HistogramDisplayMode::rgb); });
    connect(monoChip_, &QAbstractButton::clicked, this, [this] { setHistogramMode(HistogramDisplayMode::mono); });
    // Connected last, when the chips, histogram and info block exist, because the slots lead to
    // applySectionVisibility, which touches them all.
    connect(histogramToggle_, &QCheckBox::toggled, this, &EditorInspectorColumn::setShowHistogram);
    connect(infoToggle_, &QCheckBox::toggled, this, &EditorInspectorColumn::setShowInfo);
    return sections;
}

QString EditorInspectorColumn::sizeLine(const PhotoFileInfo& info) {
    QString line = pixelSize(info.pixelWidth, info.pixelHeight);
    // A file of 4000 by 3000 pixels with a byte count of 0 gives just "4000 × 3000 px", without a
    // trailing separator.
    if (info.byteCount && *info.byteCount >= 1) line += QStringLiteral(" \u00B7 ") + formatByteCountFileStyle(*info.byteCount);
    return line;
}

QString EditorInspectorColumn::exposureLine(const PhotoFileInfo& info) {
    // Collecting the known parts before joining puts separators only between them: an aperture and
    // ISO 200 without an exposure time give two parts and a single dot.
    QStringList parts;
    if (const auto aperture = info.apertureText()) parts << *aperture;
    if (const auto exposure = info.exposureText()) parts << *exposure;
    if (info.iso) parts << QStringLiteral("ISO %1").arg(*info.iso);
    return parts.join(QStringLiteral(" \u00B7 "));
}

void EditorInspectorColumn::setFallbackFileName(std::optional<QString> name) {
    // An unchanged name returns early, because refreshInfo would delete and rebuild the rows, and
    // with them any text selected there.
    if (name == fallbackFileName_) return;
    fallbackFileName_ = std::move(name);
    refreshInfo();
}

void EditorInspectorColumn::setHistogramMode(HistogramDisplayMode mode) {
    // There is no early return for an equal mode: applySectionVisibility calls this with the
    // current mode to bring the chips and view into line.
    histogramMode_ = mode;
    rgbChip_->setSelected(mode == HistogramDisplayMode::rgb);
    monoChip_->setSelected(mode == HistogramDisplayMode::mono);
    histogram_->setMode(mode);
}

void EditorInspectorColumn::setShowHistogram(bool show) {
    // Serves both the switch's signal and direct callers. The flag is stored before the update,
    // which reads it.
    showHistogram_ = show;
    applySectionVisibility();
}

void EditorInspectorColumn::setShowInfo(bool show) {
    showInfo_ = show;
    applySectionVisibility();
}

void EditorInspectorColumn::applySectionVisibility() {
    // A direct setShowHistogram(false) finds the box still checked and unchecks it, and the
    // toggled signal comes back here through the setter. By then box and flag agree, so the nested
    // call changes no box and the recursion ends after one round. When the user clicks, they agree
    // from the start.
    if (histogramToggle_->isChecked() != showHistogram_) histogramToggle_->setChecked(showHistogram_);
    if (infoToggle_->isChecked() != showInfo_) infoToggle_->setChecked(showInfo_);
    modeRow_->setVisible(showHistogram_);
    histogram_->setVisible(showHistogram_);
    infoBlock_->setVisible(showInfo_);
    setHistogramMode(histogramMode_);
}

SegmentChipButton* EditorInspectorColumn::histogramModeChip(HistogramDisplayMode mode) const {
    return mode == HistogramDisplayMode::rgb ? rgbChip_ : monoChip_;
}

QWidget* EditorInspectorColumn::scrollContent() const {
    // isHidden asks for the panels' own flag, so the answer is right even while the column itself
    // is not on screen.
    if (panels_ && !panels_->isHidden()) return panels_;
    return emptyLabel_;
}

void EditorInspectorColumn::refreshPanels() {
    const auto model = model_.lock();
    // An editor that is gone counts as holding no image, so the message is shown.
    const bool loaded = model && !model->originalImage().isNull();
    if (loaded && !panels_) {
        // Made once only. Later images reuse the panels, and losing the image merely hides them.
        panels_ = new EditorToolPanels(model, nullptr, content_);
        panels_->setOnNeedPreferences(onNeedPreferences_);
        // Index 1 lies between the message at 0 and the stretch, which has to stay last. The cast
        // relies on the constructor having given content_ a QVBoxLayout.
        static_cast<QVBoxLayout*>(content_->layout())->insertWidget(1, panels_);
    }
    if (panels_) panels_->setVisible(loaded);
    emptyLabel_->setVisible(!loaded);
}

void EditorInspectorColumn::refreshHistogram() {
    // With the editor gone, the view keeps the last histogram it was given.
    if (const auto model = model_.lock()) histogram_->setHistogram(model->histogram());
}

void EditorInspectorColumn::refreshInfo() {
    // takeAt hands over the layout item but leaves its widget a child of the block, so both are
    // deleted; otherwise old rows would remain visible under the new ones. It returns null on an
    // empty layout, which ends the loop. Pointers to rows must not be kept across a refresh.
    while (QLayoutItem* item = infoRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto model = model_.lock();
    const auto add = [this](const QString& text, bool strong = false, int lines = 0) {
        infoRows_->addWidget(infoRow(text, strong ? AppTheme::primaryText() : AppTheme::secondaryText(), strong, lines,
                                     infoBlock_));
    };
    // File facts win over the fallback name, which may therefore be set at any time and shows only
    // while there are none.
    if (model && model->sourceFileInfo()) {
        const PhotoFileInfo& info = *model->sourceFileInfo();
        add(info.fileName, true, 2);
        add(sizeLine(info));
        if (const auto working = model->workingDimensionsText()) add(QStringLiteral("\u2192 ") + *working);
        if (info.captureDate) add(PhotoFileInfo::formatCaptureDate(*info.captureDate));
        // Skipped when empty, so that a file without exposure data leaves no blank row.
        if (const QString exposure = exposureLine(info); !exposure.isEmpty()) add(exposure);
        if (const auto camera = info.cameraText()) add(*camera, false, 2);
        if (const auto lens = info.lensText()) add(*lens, false, 2);
    } else if (fallbackFileName_) {
        // Added without the strong flag, unlike the name from the file facts, so it is muted and
        // does not wrap.
        add(*fallbackFileName_);
        if (model && !model->originalImage().isNull())
            add(pixelSize(model->originalImage().width(), model->originalImage().height()));
    } else {
        add(L10n::text("mac.fileInfoPlaceholder"));
    }
}

QStringList EditorInspectorColumn::infoTexts() const {
    QStringList texts;
    // Reads the rows from the layout, so it reports what is shown now, in layout order. The cast
    // passes over items that hold no label.
    for (int i = 0; i < infoRows_->count(); ++i)
        if (const auto* label = qobject_cast<QLabel*>(infoRows_->itemAt(i)->widget())) texts << label->text();
    return texts;
}

void EditorInspectorColumn::paintEvent(QPaintEvent*) {
    // The temporary painter lives until the end of the statement, which finishes painting on this
    // widget. The colour is resolved at each paint, so it follows the palette without being
    // stored.
    QPainter(this).fillRect(rect(), AppTheme::columnBackdrop().resolve(palette()));
}

}  // namespace quill
