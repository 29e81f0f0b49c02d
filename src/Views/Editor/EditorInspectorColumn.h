#pragma once
#include "Model/EditorTool.h"
#include "Render/ImageHistogram.h"
#include "Render/PhotoFileInfo.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The editor's right-hand column, top to bottom with no spacing:
//   the tool picker (10 px all round); a hairline;
//   a vertical scroll area (margins 14) with the tool panels while the editor holds
//     an original image, otherwise emptyMessage (body font, muted, leading);
//   a hairline;
//   the bottom sections (leading, spacing 10, margins 14): the "mac.histogram"
//     header with its switch ("mac.showHistogram"), while shown the mode chips
//     ("mac.histogramMode": rgb, mono) and the 120-px HistogramView of the editor's
//     histogram; the "mac.info" header with its switch ("mac.showInfo"), while
//     shown the info block.
// Behind it all AppTheme::columnBackdrop.
//
// The info block (caption font; rows selectable with the mouse, spacing 4):
//   with the editor's file facts: the file name (semibold, ink, at most two lines),
//     sizeLine(), "→ " + workingDimensionsText when present, the capture date
//     (PhotoFileInfo::formatCaptureDate) when known, exposureLine() when not empty,
//     the camera and the lens when present (each at most two lines); all but the
//     name muted;
//   without facts but with a fallback name: the name and, while an original image
//     is held, "<w> × <h> px" of that image (muted);
//   otherwise "mac.fileInfoPlaceholder" (muted).
//
// View state (histogramMode rgb, both sections shown) lives as long as the column
// and is never saved. The tool panels are made when the first image arrives and
// kept (hidden behind the message while no image is held), so their view state
// lasts as long as the column. Everything shown is read from the editor and
// follows its signals. Main thread only; holds the editor weakly.
namespace quill {

class EditorInspectorToolPicker;
class EditorToolPanels;
class EditorViewModel;
class HistogramView;
class SegmentChipButton;

class EditorInspectorColumn final : public QWidget {
    Q_OBJECT
public:
    // `models` answers which optional tools to offer; none: the application's resources.
    EditorInspectorColumn(std::shared_ptr<EditorViewModel> model, std::optional<QString> fallbackFileName,
                          QString emptyMessage, std::function<void()> onNeedPreferences = {},
                          std::shared_ptr<const EditorModelAvailability> models = nullptr, QWidget* parent = nullptr);
    ~EditorInspectorColumn() override;

    // "<w> × <h> px", then " · " and the file-style byte count when that is known and at least 1.
    static QString sizeLine(const PhotoFileInfo& info);
    // Aperture, exposure time and "ISO <n>", each when known, joined by " · "; empty when none is.
    static QString exposureLine(const PhotoFileInfo& info);

    void setFallbackFileName(std::optional<QString> name);

    HistogramDisplayMode histogramMode() const { return histogramMode_; }
    void setHistogramMode(HistogramDisplayMode mode);
    bool showHistogram() const { return showHistogram_; }
    void setShowHistogram(bool show);
    bool showInfo() const { return showInfo_; }
    void setShowInfo(bool show);

    EditorInspectorToolPicker* toolPicker() const { return picker_; }
    // The tool panels; null until the editor first held an image.
    EditorToolPanels* toolPanels() const { return panels_; }
    // The panels or the empty message, whichever the scroll area shows.
    QWidget* scrollContent() const;
    QLabel* emptyMessageLabel() const { return emptyLabel_; }
    QScrollArea* scrollArea() const { return scroll_; }
    HistogramView* histogramView() const { return histogram_; }
    SegmentChipButton* histogramModeChip(HistogramDisplayMode mode) const;
    QCheckBox* histogramToggle() const { return histogramToggle_; }
    QCheckBox* infoToggle() const { return infoToggle_; }
    QWidget* infoBlock() const { return infoBlock_; }
    // The texts of the info block's rows, top to bottom.
    QStringList infoTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeBottomSections();
    QWidget* makeHeader(const char* titleKey, const char* toggleKey, QCheckBox*& toggle);
    void refreshPanels();
    void refreshHistogram();
    void refreshInfo();
    void applySectionVisibility();

    std::weak_ptr<EditorViewModel> model_;
    std::optional<QString> fallbackFileName_;
    std::function<void()> onNeedPreferences_;
    HistogramDisplayMode histogramMode_ = HistogramDisplayMode::rgb;
    bool showHistogram_ = true;
    bool showInfo_ = true;

    EditorInspectorToolPicker* picker_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* emptyLabel_ = nullptr;
    EditorToolPanels* panels_ = nullptr;
    QCheckBox* histogramToggle_ = nullptr;
    QWidget* modeRow_ = nullptr;
    SegmentChipButton* rgbChip_ = nullptr;
    SegmentChipButton* monoChip_ = nullptr;
    HistogramView* histogram_ = nullptr;
    QCheckBox* infoToggle_ = nullptr;
    QWidget* infoBlock_ = nullptr;
    QVBoxLayout* infoRows_ = nullptr;
};

}  // namespace quill
