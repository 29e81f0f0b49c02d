#pragma once
#include "Model/AdjustmentControl.h"

#include <QWidget>

#include <memory>
#include <vector>

// The light tool's panel: the nine tone sliders of lightControls() as an
// AdjustmentPanel (or, in the compact body, a CompactAdjustmentPicker starting at
// the first control), and below them the auto-enhance button (accent, white label
// with the "sparkles" symbol), which asks the editor for auto-enhance with an undo
// entry. The button is disabled while the editor does not offer the command.
// Main thread only.
namespace quill {

class AdjustmentPanel;
class CompactAdjustmentPicker;
class EditorPanelCommands;
class EditorViewModel;
class PanelButton;

class LightPanel final : public QWidget {
    Q_OBJECT
public:
    enum class Body { sliderList, compactPicker };

    LightPanel(std::shared_ptr<EditorViewModel> model, EditorPanelCommands& commands, Body body = Body::sliderList,
               QWidget* parent = nullptr);

    // The nine tone controls, titles looked up now, in this order (id = field):
    //   exposure −2.5…2.5, contrast −0.25…0.25, highlights, shadows, blacks, whites,
    //   gamma (titled "adjust.midtones") −1…1, clarity 0…1, sharpen 0…1; step 0.01.
    static std::vector<AdjustmentControl> lightControls();

    // The body in use; the other is null.
    AdjustmentPanel* sliders() const { return sliders_; }
    CompactAdjustmentPicker* compactPicker() const { return compact_; }
    PanelButton* autoEnhanceButton() const { return autoEnhance_; }

private:
    AdjustmentPanel* sliders_ = nullptr;
    CompactAdjustmentPicker* compact_ = nullptr;
    PanelButton* autoEnhance_;
};

}  // namespace quill
