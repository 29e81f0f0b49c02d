#pragma once
#include "Model/FaceRestoreModelID.h"

#include <QAbstractButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QGraphicsOpacityEffect;
class QLabel;
class QVBoxLayout;

// The restore tool's panel, top to bottom (spacing 12):
//   "restore.model";
//   the face list (spacing 6): the protect row, then one row per installed face
//     model (the editor's model catalogue, gfpgan12, gfpgan13, gfpgan14 order);
//   while no face model is installed, the note "restore.faceModelMissing" (caption,
//     muted): which model Restore Faces needs and where to get it;
//   "restore.upscale";
//   the chips "restore.upscaleOff", "2×", "4×" (spacing 6, sharing the width);
//   neural upscaling, only while the super-resolution model is installed (asked
//     at every refresh) and the factor is above 1: the toggle "restore.realESRGAN"
//     and, while it is on, the blend slider "restore.esrganBlend" (0…100, step 1)
//     with the hint "restore.esrganBlendHint";
//   while the factor is above 1 and no super-resolution model is installed, the
//     note "restore.upscaleLanczosNote" (caption, muted): the upscale will use Lanczos;
//   the denoise section (given);
//   Restore (accent, the editor's restoreButtonTitle);
//   Reset ("restore.reset"), only while the editor hasRestoreResult.
//
// The panel keeps no state: every control shows the editor's value (set under a
// QSignalBlocker) and writes it back directly. The protect row is selected for
// protect and off and writes protect; a model row calls selectFaceModel. The blend
// slider shows esrganBlend × 100 as it is and stores r = the moved value rounded
// (halves away from zero) as 0 when r ≤ 0, 1 when r ≥ 100, else r / 100.
//
//   disabled while      face rows            Restore                Reset
//   processing          yes                  yes                    yes
//   faceCount < 1       yes (list at 45 %)   no                     no
//   !canApplyRestore    no                   yes                    no
// The chips, the toggle and the slider stay enabled during a run.
//
// Restore: with the neural denoise chosen but its model missing, the status
// becomes "restore.denoiseUnavailable" and the model-required alert is shown
// (OK first, then Cancel); OK opens the preferences through the first of
// onNeedPreferences, the application's preferences handler, or the notification
// "quillmarrow.openPreferences"; Cancel leaves the status as it is. Otherwise
// startRestore(editor.restoreRequestWithSelectedDenoise(true)), which the editor ignores during a run.
//
// The rows are rebuilt only when the installed face models differ from those
// shown (checked when faceModelCatalogGeneration changes). Main thread only; the
// editor is held weakly.
namespace quill {

class DenoiseSection;
class EditorViewModel;
class LabeledSlider;
class PanelButton;
class SegmentChipButton;
struct RestoreRunRequest;

// One row of the face list: a check mark ("checkmark.circle.fill" when checked,
// "circle" otherwise, accent), the title (subheadline, medium, ink) over the
// subtitle (caption, muted), padding 4 above and below and 8 at the sides, the
// well fill behind a checked row, radius 8. Checked only through setChecked.
class FaceModelRow final : public QAbstractButton {
    Q_OBJECT
public:
    // `model` is none for the protect row.
    FaceModelRow(std::optional<FaceRestoreModelID> model, QString title, QString subtitle, QWidget* parent = nullptr);

    std::optional<FaceRestoreModelID> faceModel() const { return model_; }
    const QString& subtitle() const { return subtitle_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    QRect titleRect(int width) const;
    QRect subtitleRect(int width) const;

    std::optional<FaceRestoreModelID> model_;
    QString subtitle_;
};

class RestorePanel final : public QWidget {
    Q_OBJECT
public:
    // A modal question: the message, the informative text and the button titles
    // (the first is the default). The runner shows it and calls `chosen` once with
    // the index of the button pressed (-1 when closed otherwise); it must not spin
    // a nested event loop.
    struct Alert {
        QString message;
        QString informativeText;
        QStringList buttons;
    };
    using AlertRunner = std::function<void(QWidget* parent, const Alert& alert, std::function<void(int)> chosen)>;

    // What the panel asks outside the editor; empty members take the defaults:
    // the super-resolution service's answer, a window-modal QMessageBox opened with
    // open(), and no application-wide preferences opener.
    struct Environment {
        std::function<bool()> isNeuralUpscaleAvailable;
        AlertRunner runAlert;
        std::function<std::function<void()>()> applicationPreferencesHandler;
    };

    // `onNeedPreferences` is asked at the moment OK is chosen (the window may
    // supply its action after the panel was built). `denoise` is taken.
    RestorePanel(std::shared_ptr<EditorViewModel> model, DenoiseSection* denoise,
                 std::function<std::function<void()>()> onNeedPreferences, Environment environment = {},
                 QWidget* parent = nullptr);

    // The blend stored for a slider value (see above).
    static double blendForSliderValue(double value);

    // The list's opacity: 1 with faces, 0.45 without.
    qreal faceListOpacity() const;
    const std::vector<FaceModelRow*>& faceRows() const { return rows_; }
    SegmentChipButton* upscaleChip(int factor) const;
    QWidget* neuralSection() const { return neural_; }
    QCheckBox* neuralToggle() const { return toggle_; }
    LabeledSlider* blendSlider() const { return blend_; }
    QLabel* blendHint() const { return hint_; }
    QLabel* faceModelNote() const { return faceModelNote_; }
    QLabel* upscaleNote() const { return upscaleNote_; }
    DenoiseSection* denoiseSection() const { return denoise_; }
    PanelButton* restoreButton() const { return restore_; }
    PanelButton* resetButton() const { return reset_; }

    // The Restore button's action.
    void restore();

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuildRowsIfNeeded();
    void refresh();
    void applyColors();

    std::weak_ptr<EditorViewModel> model_;
    std::function<std::function<void()>()> onNeedPreferences_;
    Environment environment_;
    QLabel* modelTitle_;
    QWidget* faceList_;
    QVBoxLayout* rowsLayout_;
    QGraphicsOpacityEffect* faceListOpacity_;
    std::vector<FaceModelRow*> rows_;
    std::vector<FaceRestoreModelID> shownModels_;
    QLabel* upscaleTitle_;
    SegmentChipButton* chips_[3] = {};
    QWidget* neural_;
    QCheckBox* toggle_;
    QWidget* blendGroup_;
    LabeledSlider* blend_;
    QLabel* hint_;
    QLabel* faceModelNote_;
    QLabel* upscaleNote_;
    DenoiseSection* denoise_;
    PanelButton* restore_;
    PanelButton* reset_;
};

}  // namespace quill
