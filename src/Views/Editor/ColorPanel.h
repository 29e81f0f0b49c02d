#pragma once
#include "Model/AdjustmentControl.h"

#include <QGradientStops>
#include <QWidget>

#include <memory>
#include <vector>

// The colour tool's panel, top to bottom with spacing 12: warmth and tint on
// gradient tracks (GradientLabeledSlider, −1…1, no step, warmthGradient and
// tintGradient), the saturation and vibrance sliders of colorControls() as an
// AdjustmentPanel, and the colour mixer.
//
// Warmth and tint write their field through EditorPanelCommands::writeAdjustments
// (no clamping; an unchanged value writes nothing) and bracket a mouse drag with
// setAdjustmentGestureActive(true/false), so a drag is one undo entry. Their value
// text is GradientLabeledSlider::valueText. The panel follows adjustmentsChanged.
// The mixer's band is the caller's (see ColorMixerPanel). Main thread only; holds
// the editor weakly and the commands by reference.
namespace quill {

class AdjustmentPanel;
class ColorMixerPanel;
class EditorPanelCommands;
class EditorViewModel;
class GradientLabeledSlider;

class ColorPanel final : public QWidget {
    Q_OBJECT
public:
    ColorPanel(std::shared_ptr<EditorViewModel> model, EditorPanelCommands& commands, QWidget* parent = nullptr);

    // The two plain colour controls, titles looked up now, in this order (id = field,
    // no symbol, step 0.01): saturation −1…1, vibrance −1…1.
    static std::vector<AdjustmentControl> colorControls();

    GradientLabeledSlider* warmthSlider() const { return warmth_; }
    GradientLabeledSlider* tintSlider() const { return tint_; }
    AdjustmentPanel* sliders() const { return sliders_; }
    ColorMixerPanel* mixer() const { return mixer_; }

private:
    GradientLabeledSlider* addGradientSlider(const char* key, QGradientStops gradient, double EditAdjustments::* field);
    void refresh();

    std::weak_ptr<EditorViewModel> model_;
    EditorPanelCommands& commands_;
    GradientLabeledSlider* warmth_ = nullptr;
    GradientLabeledSlider* tint_ = nullptr;
    AdjustmentPanel* sliders_ = nullptr;
    ColorMixerPanel* mixer_ = nullptr;
};

}  // namespace quill
