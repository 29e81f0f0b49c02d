/*
 * Builds a column of sliders from a list of controls and ties them to the editor in both
 * directions: user edits go out through the commands object, and changes in the model come back
 * through refresh(). The model is held weakly, so the panel does not keep it alive.
 */
#include "Views/Editor/AdjustmentPanel.h"

#include "Editor/EditorViewModel.h"
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/LabeledSlider.h"

#include <QVBoxLayout>

namespace quill {

AdjustmentPanel::AdjustmentPanel(std::vector<AdjustmentControl> controls, std::shared_ptr<EditorViewModel> model,
                                 EditorPanelCommands& commands, QWidget* parent)
    : QWidget(parent), controls_(std::move(controls)), model_(model), commands_(commands) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const auto& control : controls_) {
        auto* slider = new LabeledSlider(control.title, control.range.lower, control.range.upper,
                                         control.step > 0 ? std::optional(control.step) : std::nullopt, std::nullopt,
                                         this);
        slider->setObjectName(control.id);
        // Appended in the order of controls_; slider() and refresh() pair the two lists by index.
        sliders_.push_back(slider);
        column->addWidget(slider);
        // Copied into the handlers by value, since they run long after this loop variable is gone.
        const auto keyPath = control.keyPath;
        connect(slider, &LabeledSlider::valueEdited, this, [this, keyPath](double value) {
            commands_.writeAdjustments([keyPath, value](EditAdjustments& adjustments) { adjustments.*keyPath = value; });
        });
        connect(slider, &LabeledSlider::editingChanged, this,
                [this](bool editing) { commands_.setAdjustmentGestureActive(editing); });
    }
    if (model) connect(model.get(), &EditorViewModel::adjustmentsChanged, this, &AdjustmentPanel::refresh);
    // Shows the current values at once, without waiting for a first change signal.
    refresh();
}

LabeledSlider* AdjustmentPanel::slider(const QString& id) const {
    for (std::size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i].id == id) return sliders_[i];
    return nullptr;
}

void AdjustmentPanel::refresh() {
    const auto model = model_.lock();
    // Once the model is gone the sliders keep their last values.
    if (!model) return;
    const EditAdjustments& adjustments = model->adjustments();
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        const double value = controls_[i].value(adjustments);
        // A slider that already shows the value is left alone, so an edit coming back from the
        // model does not set it again.
        if (!(sliders_[i]->value() == value)) sliders_[i]->setValue(value);
    }
}

}  // namespace quill
