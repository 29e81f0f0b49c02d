#pragma once
#include "Model/ExportSaveFormat.h"
#include "Platform/ImageIO/ImageProperties.h"
#include "Platform/Imaging/Bitmap.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QSlider;

// The accessory of the export save dialog: a format popup (HEIC, JPEG, PNG;
// disabled when PNG is forced), a quality slider 0.05…1 (0.92 at first; it reports
// only on release; its row is hidden for PNG and keeps its place) and the size of
// the file that would be written, found by really encoding the export image.
//
// Estimates: every change shows "export.estimatingSize" and restarts a 300-ms
// debounce; the encode then runs on the global thread pool, so the main thread
// never waits. At most one encode of a view runs at a time: a change during an
// encode lets it finish unseen and the latest state starts after it; superseded
// states never start. A text is shown only for the newest generation; a failed
// encode shows "—". cancelSizeEstimate drops everything pending or running.
//
// Threads: main thread only; the encoder runs on the pool with its own copies of
// the bitmap, the metadata and the encoder. Destruction (the panel closing) does
// not wait for a running encode: it ends on its own and its result is dropped.
namespace quill {

class ExportSaveAccessoryPanelView final : public QWidget {
    Q_OBJECT
public:
    // The byte count of the encoded file, or none when it cannot be encoded. Any thread.
    using Encoder = std::function<std::optional<qint64>(const Bitmap&, ExportSaveFormat,
                                                        const std::optional<ImageProperties>&, double quality)>;

    // `encoder` defaults to estimateFileSize.
    ExportSaveAccessoryPanelView(bool forcePNG, Bitmap image, std::optional<ImageProperties> metadata,
                                 ExportSaveFormat initialFormat, const QString& initialSizeText,
                                 QWidget* parent = nullptr, Encoder encoder = {});
    ~ExportSaveAccessoryPanelView() override;

    // Called after every format change and every release of the quality slider.
    std::function<void(ExportSaveOptions)> onOptionsChange;

    ExportSaveOptions options() const;
    // Shows `format` as the chosen one (popup, quality row, size estimate) without
    // calling onOptionsChange: the format of an extension typed into the name.
    // Nothing changes while PNG is forced.
    void showFormat(ExportSaveFormat format);
    void scheduleSizeEstimate();
    void cancelSizeEstimate();

    QComboBox* formatPopup() const { return formatPopup_; }
    QSlider* qualitySlider() const { return qualitySlider_; }  // 5…100 hundredths
    QWidget* qualityRow() const { return qualityRow_; }
    QLabel* sizeValueLabel() const { return sizeValueLabel_; }

    // Encodes with encodeImage ("heic", "jpg", "png"; quality for HEIC and JPEG)
    // and gives the byte count, or none when the encoder fails. Any thread.
    static std::optional<qint64> estimateFileSize(const Bitmap& image, ExportSaveFormat format,
                                                  const std::optional<ImageProperties>& metadata, double quality);
    // The byte count as file-size text, "—" when there is none.
    static QString sizeText(std::optional<qint64> byteCount);
    // The name without its last extension (".hidden" has none), "Untitled" when
    // that is empty, then "." and the format's extension.
    static QString defaultFileName(const QString& fileName, ExportSaveFormat format);

private:
    void formatChanged();
    void qualityReleased();
    void startEstimate();
    void estimateFinished();

    bool forcePNG_;
    Bitmap image_;
    std::optional<ImageProperties> metadata_;
    Encoder encoder_;
    QComboBox* formatPopup_ = nullptr;
    QWidget* qualityRow_ = nullptr;
    QSlider* qualitySlider_ = nullptr;
    QLabel* sizeValueLabel_ = nullptr;
    QTimer debounceTimer_;
    QFutureWatcher<std::optional<qint64>> watcher_;
    quint64 estimateGeneration_ = 0;
    quint64 runningGeneration_ = 0;
    bool startAfterRunning_ = false;
};

}  // namespace quill
