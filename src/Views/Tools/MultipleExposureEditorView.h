#pragma once
#include "Tools/MultipleExposureBlendMode.h"
#include "Tools/MultipleExposureExport.h"
#include "Tools/MultipleExposureLayer.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

class QButtonGroup;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSlider;
class QStackedWidget;
class QToolButton;

// The content of the tool window while the multiple-exposure tool is open, filling
// the tool shell:
//   side panel: "Layers" and the reorderable layer list (36 × 36 thumbnails, names
//     elided in the middle, opacity %, the transparency symbol); the four blend-mode
//     buttons; while a layer is selected its opacity (0…1) and scale (0…2) sliders
//     with their percentages, its capture facts and the capture-weights button; the
//     crop / fit / reset buttons (crop and fit shown only while they would change
//     something, reset enabled likewise);
//   preview panel: a hint and the zoomable preview holding the canvas (while there is
//     a preview image), a busy indicator (while the first preview renders) or nothing;
//   footer: the photo count, the red error line, Cancel and Save (a busy indicator
//     and disabled while exporting; disabled below two layers).
//
// Percentages round v × 100 half away from zero ("multipleExposure.percentFormat").
// The error line shows an error status other than the capture-data and export
// failures, which only have alerts; "no common area" shows both. An alert's OK (or
// closing it) clears the status. The list cannot lose its selection by a click on
// empty space. The sliders write on every change.
//
// The view keeps no state of its own: it observes the state and calls its
// operations; it holds the state strongly while it exists. Main thread.
namespace quill {

class MultipleExposureEditorState;
class MultipleExposurePreviewCanvas;
class ToolPluginShellView;

class MultipleExposureEditorView final : public QWidget {
    Q_OBJECT
public:
    MultipleExposureEditorView(std::shared_ptr<MultipleExposureEditorState> state,
                               MultipleExposureExportServices exportServices, QWidget* parent = nullptr);
    ~MultipleExposureEditorView() override;

    static QString percentText(double value);
    // The capture-fact lines of a layer.
    static QStringList captureFactLines(const MultipleExposureLayer& layer);

    ToolPluginShellView* shell() const { return shell_; }
    QListWidget* layerList() const { return list_; }
    QWidget* selectedLayerGroup() const { return selectedGroup_; }
    QSlider* opacitySlider() const { return opacity_; }
    QSlider* scaleSlider() const { return scale_; }
    QLabel* opacityLabel() const { return opacityValue_; }
    QLabel* scaleLabel() const { return scaleValue_; }
    QWidget* captureFacts() const { return facts_; }
    QPushButton* weightsButton() const { return weights_; }
    QPushButton* blendButton(MultipleExposureBlendMode mode) const;
    QPushButton* cropButton() const { return crop_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* countLabel() const { return count_; }
    QLabel* errorLine() const { return errorLine_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    QProgressBar* saveProgress() const { return saveProgress_; }
    MultipleExposurePreviewCanvas* canvas() const { return canvas_; }
    QMessageBox* alert() const { return alert_; }

private:
    QWidget* makeSidePanel();
    QWidget* makePreviewPanel();
    QWidget* makeFooter();
    void rebuildList();
    void syncListSelection();
    void refreshSelection();
    void refreshLayout();
    void refreshFooter();
    void refreshPreview();
    void refreshStatus();
    void refreshIcons();
    void changeEvent(QEvent* event) override;

    std::shared_ptr<MultipleExposureEditorState> state_;
    MultipleExposureExportServices exportServices_;
    ToolPluginShellView* shell_ = nullptr;
    QListWidget* list_ = nullptr;
    QButtonGroup* blendGroup_ = nullptr;
    QWidget* selectedGroup_ = nullptr;
    QSlider* opacity_ = nullptr;
    QSlider* scale_ = nullptr;
    QLabel* opacityValue_ = nullptr;
    QLabel* scaleValue_ = nullptr;
    QWidget* facts_ = nullptr;
    QPushButton* weights_ = nullptr;
    QPushButton* crop_ = nullptr;
    QPushButton* fit_ = nullptr;
    QPushButton* reset_ = nullptr;
    QStackedWidget* previewStack_ = nullptr;
    MultipleExposurePreviewCanvas* canvas_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* errorLine_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    QProgressBar* saveProgress_ = nullptr;
    QPointer<QMessageBox> alert_;
    QString alertMessage_;
    bool rebuilding_ = false;
};

}  // namespace quill
