#pragma once
#include "Model/EditorTool.h"

#include <QWidget>

#include <memory>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;

// The inpaint tool's panel, top to bottom (spacing 12): the hint; the brush,
// eraser and pan chips; the brush size (4…80, step 1: whole numbers, no undo, no
// render); the edge softness (0…1, free) with "inpaint.edgeHard" below 0.35 and
// "inpaint.edgeSoft" from 0.35; the show-mask switch; Clear; Apply; and, only
// while inpaintApplied, "inpaint.active" with the reset button.
//
// Without a painted mask (hasInpaintMask false) the eraser chip is disabled and
// dimmed, and the switch, Clear and Apply are disabled; Apply is also disabled
// while the editor is processing. Pressing the selected brush or eraser chip goes
// back to pan; pan always selects pan. Every control follows the editor's change
// signals and updates only what changed. Main thread only.
namespace quill {

class ContinuousSlider;
class EditorPanelCommands;
class EditorViewModel;
class LabeledSlider;
class PanelButton;

class InpaintPanel final : public QWidget {
    Q_OBJECT
public:
    InpaintPanel(std::shared_ptr<EditorViewModel> model, EditorPanelCommands& commands, QWidget* parent = nullptr);

    // "inpaint.edgeHard" below 0.35, else "inpaint.edgeSoft".
    static const char* edgeKey(double softness);
    // The symbol of a brush mode's chip.
    static QString brushModeSymbol(InpaintBrushMode mode);

    QAbstractButton* brushModeButton(InpaintBrushMode mode) const { return chips_[int(mode)]; }
    LabeledSlider* brushSizeSlider() const { return brushSize_; }
    ContinuousSlider* edgeSlider() const { return edge_; }
    QLabel* edgeValueLabel() const { return edgeValue_; }
    QCheckBox* showMaskToggle() const { return showMask_; }
    PanelButton* clearButton() const { return clear_; }
    PanelButton* applyButton() const { return apply_; }
    PanelButton* resetButton() const { return reset_; }
    QLabel* activeLabel() const { return active_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    void selectBrushMode(InpaintBrushMode mode);
    void refreshMode();
    void refreshMask();
    void refreshApply();
    void refreshApplied();

    std::weak_ptr<EditorViewModel> model_;
    EditorPanelCommands& commands_;
    QAbstractButton* chips_[3] = {};
    LabeledSlider* brushSize_ = nullptr;
    ContinuousSlider* edge_ = nullptr;
    QLabel* edgeValue_ = nullptr;
    QLabel* showMaskTitle_ = nullptr;
    QCheckBox* showMask_ = nullptr;
    PanelButton* clear_ = nullptr;
    PanelButton* apply_ = nullptr;
    QLabel* active_ = nullptr;
    PanelButton* reset_ = nullptr;
    std::vector<QLabel*> primaryLabels_;
    std::vector<QLabel*> secondaryLabels_;
};

}  // namespace quill
