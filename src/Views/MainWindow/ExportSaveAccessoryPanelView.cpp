/*
 * Lets the user pick an export format and quality and shows how large the file would be. A change
 * by the user goes to onOptionsChange and then to scheduleSizeEstimate, whose timer leads to
 * startEstimate; that encodes on the global thread pool, and estimateFinished writes the size back
 * on the main thread. estimateGeneration_ rises with each request or cancellation, and a result is
 * shown only if its generation is still the current one. At most one encode runs at a time for a
 * panel.
 */
#include "Views/MainWindow/ExportSaveAccessoryPanelView.h"

#include "Library/LibraryPaths.h"
#include "Platform/ByteCountFormat.h"
#include "Platform/L10n.h"
#include "Render/ImageEncoding.h"
#include "Views/Shell/FocusedWheel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace quill {
namespace {

// The position in this array is also the index in the popup and in kFormatTitleKeys. A change to
// the list must keep both arrays in step and adjust the loops over 3 and the clamp to 2.
constexpr ExportSaveFormat kFormats[] = {ExportSaveFormat::heic, ExportSaveFormat::jpeg, ExportSaveFormat::png};
constexpr const char* kFormatTitleKeys[] = {"profileOutputFormat.heic", "profileOutputFormat.jpeg",
                                            "profileOutputFormat.png"};
constexpr int kDebounceMs = 300;
constexpr int kLabelWidth = 72;

int formatIndex(ExportSaveFormat format) {
    for (int i = 0; i < 3; ++i)
        if (kFormats[i] == format) return i;
    // A format that is not in the list falls back to index 1, JPEG.
    return 1;
}

QLabel* rowLabel(const char* key, QWidget* parent) {
    auto* label = new QLabel(L10n::text(key), parent);
    label->setFixedWidth(kLabelWidth);
    return label;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent, bool small) {
    auto* label = new QLabel(text, parent);
    // A palette role, unlike a fixed colour, follows a change of appearance by itself.
    label->setForegroundRole(QPalette::PlaceholderText);
    if (small) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
    return label;
}

}  // namespace

ExportSaveAccessoryPanelView::ExportSaveAccessoryPanelView(bool forcePNG, Bitmap image,
                                                           std::optional<ImageProperties> metadata,
                                                           ExportSaveFormat initialFormat,
                                                           const QString& initialSizeText, QWidget* parent,
                                                           Encoder encoder)
    : QWidget(parent),
      forcePNG_(forcePNG),
      image_(std::move(image)),
      metadata_(std::move(metadata)),
      encoder_(encoder ? std::move(encoder) : Encoder(&estimateFileSize)) {
    debounceTimer_.setSingleShot(true);
    debounceTimer_.setInterval(kDebounceMs);
    connect(&debounceTimer_, &QTimer::timeout, this, &ExportSaveAccessoryPanelView::startEstimate);
    connect(&watcher_, &QFutureWatcherBase::finished, this, &ExportSaveAccessoryPanelView::estimateFinished);

    setFixedWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(10);

    auto* formatRow = new QWidget(this);
    formatRow->setFixedHeight(24);
    auto* formatLayout = new QHBoxLayout(formatRow);
    formatLayout->setContentsMargins(0, 0, 0, 0);
    formatLayout->setSpacing(8);
    formatLayout->addWidget(rowLabel("export.format", formatRow));
    formatPopup_ = new QComboBox(formatRow);
    for (const char* key : kFormatTitleKeys) formatPopup_->addItem(L10n::text(key));
    formatPopup_->setEnabled(!forcePNG_);
    formatLayout->addWidget(formatPopup_, 1);
    column->addWidget(formatRow);

    qualityRow_ = new QWidget(this);
    qualityRow_->setFixedHeight(24);
    // The hidden row keeps its space for PNG, so the size row below does not jump when the format
    // changes.
    QSizePolicy keepPlace = qualityRow_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    qualityRow_->setSizePolicy(keepPlace);
    auto* qualityLayout = new QHBoxLayout(qualityRow_);
    qualityLayout->setContentsMargins(0, 0, 0, 0);
    qualityLayout->setSpacing(6);
    qualityLayout->addWidget(rowLabel("export.quality", qualityRow_));
    // The layout's 6 and these 2 make the 8 that the other rows have after their label.
    qualityLayout->addSpacing(2);
    qualityLayout->addWidget(secondaryLabel(L10n::text("export.qualityLow"), qualityRow_, true));
    qualitySlider_ = new QSlider(Qt::Horizontal, qualityRow_);
    qualitySlider_->setRange(5, 100);
    takeWheelOnlyWhenFocused(qualitySlider_);
    qualitySlider_->setValue(92);
    qualitySlider_->setTracking(false);  // reports on release only
    qualityLayout->addWidget(qualitySlider_, 1);
    qualityLayout->addWidget(secondaryLabel(L10n::text("export.qualityHigh"), qualityRow_, true));
    column->addWidget(qualityRow_);

    auto* sizeRow = new QWidget(this);
    sizeRow->setFixedHeight(20);
    auto* sizeLayout = new QHBoxLayout(sizeRow);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    sizeLayout->setSpacing(8);
    sizeLayout->addWidget(rowLabel("export.fileSize", sizeRow));
    sizeValueLabel_ = secondaryLabel(initialSizeText, sizeRow, false);
    sizeLayout->addWidget(sizeValueLabel_, 1);
    column->addWidget(sizeRow);

    // Set before the connections are made, so building the panel reports no change and starts no
    // estimate; initialSizeText stays until one is scheduled.
    formatPopup_->setCurrentIndex(formatIndex(forcePNG_ ? ExportSaveFormat::png : initialFormat));
    qualityRow_->setVisible(options().format != ExportSaveFormat::png);
    connect(formatPopup_, &QComboBox::activated, this, &ExportSaveAccessoryPanelView::formatChanged);
    connect(qualitySlider_, &QSlider::valueChanged, this, &ExportSaveAccessoryPanelView::qualityReleased);
}

ExportSaveAccessoryPanelView::~ExportSaveAccessoryPanelView() {
    // A running encode is not waited for: it holds its own copies and ends unseen.
    cancelSizeEstimate();
    // Stops a late finished signal from calling estimateFinished on a view that is being
    // destroyed.
    watcher_.disconnect(this);
}

// The popup's index is -1 when nothing is selected, and the clamp turns that into 0. The slider's
// 5 to 100 becomes 0.05 to 1.0, so 92 gives 0.92.
ExportSaveOptions ExportSaveAccessoryPanelView::options() const {
    const int index = std::clamp(formatPopup_->currentIndex(), 0, 2);
    return ExportSaveOptions{kFormats[index], qualitySlider_->value() / 100.0};
}

// Changes the format from code. setCurrentIndex does not emit activated, so formatChanged does not
// run and onOptionsChange is not called; the row's visibility and the estimate are therefore
// handled here. A locked popup, as with forcePNG_, ignores the call.
void ExportSaveAccessoryPanelView::showFormat(ExportSaveFormat format) {
    if (!formatPopup_->isEnabled() || options().format == format) return;
    for (int i = 0; i < 3; ++i)
        if (kFormats[i] == format) formatPopup_->setCurrentIndex(i);
    qualityRow_->setVisible(format != ExportSaveFormat::png);
    scheduleSizeEstimate();
}

void ExportSaveAccessoryPanelView::formatChanged() {
    qualityRow_->setVisible(options().format != ExportSaveFormat::png);
    qualityReleased();
}

void ExportSaveAccessoryPanelView::qualityReleased() {
    if (onOptionsChange) onOptionsChange(options());
    scheduleSizeEstimate();
}

// Raising the generation makes the result of a running encode stale at once. Starting the timer
// again restarts its 300 ms, so changes at 0 and 200 ms lead to one estimate at 500 ms.
void ExportSaveAccessoryPanelView::scheduleSizeEstimate() {
    ++estimateGeneration_;
    sizeValueLabel_->setText(L10n::text("export.estimatingSize"));
    debounceTimer_.start();
}

// A running encode cannot be stopped here, but the new generation keeps its result from being
// shown. The size label keeps the text it has.
void ExportSaveAccessoryPanelView::cancelSizeEstimate() {
    ++estimateGeneration_;
    debounceTimer_.stop();
    startAfterRunning_ = false;
}

void ExportSaveAccessoryPanelView::startEstimate() {
    if (watcher_.isRunning()) {  // one encode at a time: the newest state follows it
        startAfterRunning_ = true;
        return;
    }
    startAfterRunning_ = false;
    // Remembers which request this encode answers, for the comparison in estimateFinished.
    runningGeneration_ = estimateGeneration_;
    const ExportSaveOptions chosen = options();
    // The lambda captures copies and not this, so the worker touches no widget or member and may
    // outlive the view.
    watcher_.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [encoder = encoder_, image = image_, metadata = metadata_, chosen] {
        return encoder(image, chosen.format, metadata, chosen.quality);
    }));
}

void ExportSaveAccessoryPanelView::estimateFinished() {
    const std::optional<qint64> bytes = watcher_.future().result();
    // If generation 4 was encoding when the slider moved, the current one is 5 and the old size is
    // dropped, leaving the estimating text in place.
    if (runningGeneration_ == estimateGeneration_) sizeValueLabel_->setText(sizeText(bytes));
    // Set when the timer fired during the encode; the new run reads the options afresh, so the
    // states in between are skipped.
    if (startAfterRunning_) startEstimate();
}

// Encodes the whole image and counts the bytes, which is why it runs off the main thread. PNG is
// written lossless, so the slider's quality plays no part. A null image or a failed encode gives
// no value, which sizeText shows as a dash.
std::optional<qint64> ExportSaveAccessoryPanelView::estimateFileSize(const Bitmap& image, ExportSaveFormat format,
                                                                     const std::optional<ImageProperties>& metadata,
                                                                     double quality) {
    if (image.isNull()) return std::nullopt;
    const bool lossless = format == ExportSaveFormat::png;
    const auto encoded = encodeImage(image, exportSaveFormatExtension(format), metadata, lossless ? 1.0 : quality,
                                     lossless);
    if (!encoded) return std::nullopt;
    return encoded->bytes.size();
}

QString ExportSaveAccessoryPanelView::sizeText(std::optional<qint64> byteCount) {
    return byteCount ? formatByteCountFileStyle(*byteCount) : QString(QChar(0x2014));
}

QString ExportSaveAccessoryPanelView::defaultFileName(const QString& fileName, ExportSaveFormat format) {
    QString base = fileNameWithoutExtension(fileName);
    // Without this, an empty base would give a name made of the dot and extension alone.
    if (base.isEmpty()) base = QStringLiteral("Untitled");
    return base + QLatin1Char('.') + exportSaveFormatExtension(format);
}

}  // namespace quill
