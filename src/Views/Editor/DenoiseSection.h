#pragma once
#include "Editor/EditorOperations.h"

#include <QWidget>

#include <memory>

class QBoxLayout;
class QLabel;

// How the open photo's noise is removed, top to bottom (spacing 10):
//   the title "adjust.denoise";
//   the chips Smoothing ("adjust.denoiseSmoothing"), "Wavelet" and "Neural";
//   while the neural denoise model is not installed (asked at every refresh), the
//     note "restore.denoiseUnavailable" (caption, muted) under the chips, before
//     Neural is chosen, as the face list notes a missing face model;
//   the strength "restore.denoiseBakeStrength": 0…1 (step 0.01) for smoothing,
//     else 0…35 (step 1);
//   with a denoise bake committed: "adjust.denoiseApplied" of the bake's method
//     title and the hint "restore.denoiseClassicHint" (wrapped);
//   with a wavelet bake committed: "adjust.denoiseConvertWavelet" (not while the
//     neural denoise is chosen) and "adjust.denoiseRemove" of "Wavelet".
//
// The state is derived on every change of the editor: neural =
// isNeuralDenoiseActive; wavelet = not neural and (a wavelet bake is committed or
// the live method is wavelet); smoothing = neither.
//
//   control      shows                                   disabled when
//   Smoothing    selected when smoothing                 any bake is committed
//   Wavelet      selected when wavelet                   a neural bake is committed
//   Neural       selected when neural                    processing
//   strength     neural: neuralDenoiseStrength;          (not neural and a bake is
//                wavelet: the committed wavelet            committed) or processing
//                strength, else waveletDenoiseStrength;
//                smoothing: denoise
//   buttons      —                                       processing
//
// Smoothing and Wavelet call selectLiveDenoiseMethod; Neural ends an open drag and
// selects the neural denoise (no undo entry). Moving the strength stores, for
// neural, the value rounded (halves away from zero) and clamped to 0…35 in
// neuralDenoiseStrength (no undo entry, and no drag bracket); otherwise it calls
// setLiveDenoiseAmount inside the drag bracket, so a drag is one undo entry. The
// end of a drag is always passed on, so a drag during which the neural denoise
// was chosen still closes.
//
// The two buttons stand side by side, or one above the other when their labels
// would not fit next to each other.
//
// Convert and Remove start the restore run through the editor's
// convertBakedWaveletDenoiseToLive / removeBakedWaveletDenoise (which the run
// ignores while processing); Convert only when the editor is idle and both only
// while a wavelet bake is committed.
// Main thread only; holds the editor weakly and the commands by reference.
namespace quill {

class EditorPanelCommands;
class EditorViewModel;
class LabeledSlider;
class PanelButton;
class SegmentChipButton;

class DenoiseSection final : public QWidget {
    Q_OBJECT
public:
    DenoiseSection(std::shared_ptr<EditorViewModel> model, EditorPanelCommands& commands, QWidget* parent = nullptr);

    SegmentChipButton* smoothingChip() const { return smoothing_; }
    SegmentChipButton* waveletChip() const { return wavelet_; }
    SegmentChipButton* neuralChip() const { return neural_; }
    LabeledSlider* strengthSlider() const { return strength_; }
    QLabel* appliedLabel() const { return applied_; }
    QLabel* hintLabel() const { return hint_; }
    QLabel* modelNote() const { return modelNote_; }
    PanelButton* convertButton() const { return convert_; }
    PanelButton* removeButton() const { return remove_; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void arrangeButtons();
    void writeStrength(double value);
    void convert();
    void remove();
    void applyColors();

    std::weak_ptr<EditorViewModel> model_;
    EditorPanelCommands& commands_;
    QLabel* title_;
    SegmentChipButton* smoothing_;
    SegmentChipButton* wavelet_;
    SegmentChipButton* neural_;
    QLabel* modelNote_;
    LabeledSlider* strength_;
    QLabel* applied_;
    QLabel* hint_;
    QWidget* buttonRow_;
    QBoxLayout* buttons_;
    PanelButton* convert_;
    PanelButton* remove_;
};

}  // namespace quill
