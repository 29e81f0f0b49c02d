#pragma once
#include "Model/AdjustmentControl.h"

#include <QWidget>

#include <memory>
#include <vector>

// A column of LabeledSliders (spacing 8), one per AdjustmentControl in the list's
// order, each showing the field at its key path of the editor's adjustments.
// Moving a slider writes that one field through EditorPanelCommands::writeAdjustments
// (which decides about undo, storing and rendering); a mouse drag is bracketed by
// setAdjustmentGestureActive(true/false), so the whole drag is one undo entry.
// The sliders follow adjustmentsChanged; a value outside a slider's range is shown
// as it is and never written back. Main thread only; holds the editor weakly and
// the commands by reference (the owner keeps them alive longer than the panel).
namespace quill {

class EditorPanelCommands;
class EditorViewModel;
class LabeledSlider;

class AdjustmentPanel final : public QWidget {
    Q_OBJECT
public:
    AdjustmentPanel(std::vector<AdjustmentControl> controls, std::shared_ptr<EditorViewModel> model,
                    EditorPanelCommands& commands, QWidget* parent = nullptr);

    const std::vector<AdjustmentControl>& controls() const { return controls_; }
    // The slider of the control with that id; null when there is none.
    LabeledSlider* slider(const QString& id) const;

private:
    void refresh();

    std::vector<AdjustmentControl> controls_;
    std::vector<LabeledSlider*> sliders_;
    std::weak_ptr<EditorViewModel> model_;
    EditorPanelCommands& commands_;
};

}  // namespace quill
