/*
 * Stacks two gradient sliders, a plain adjustment panel and the colour mixer in one column. The
 * nested panels receive the same model and commands and look after their own values, so the code
 * here reads and writes only warmth and tint. Those two send edits to the commands and are brought
 * up to date by refresh when the model reports a change.
 */
#include "Views/Editor/ColorPanel.h"

#include "Editor/EditorViewModel.h"
#include "Platform/L10n.h"
#include "Views/Editor/AdjustmentPanel.h"
#include "Views/Editor/ColorMixerPanel.h"
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/GradientLabeledSlider.h"

#include <QVBoxLayout>

namespace quill {

std::vector<AdjustmentControl> ColorPanel::colorControls() {
    return {
        AdjustmentControl{QStringLiteral("saturation"), L10n::text("adjust.saturation"), {-1, 1}, 0.01,
                          &EditAdjustments::saturation, std::nullopt},
        AdjustmentControl{QStringLiteral("vibrance"), L10n::text("adjust.vibrance"), {-1, 1}, 0.01,
                          &EditAdjustments::vibrance, std::nullopt},
    };
}

ColorPanel::ColorPanel(std::shared_ptr<EditorViewModel> model, EditorPanelCommands& commands, QWidget* parent)
    : QWidget(parent), model_(model), commands_(commands) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The helper appends to the widget's layout, so the column must already be installed, and the
    // order of these calls is the order on screen.
    warmth_ = addGradientSlider("adjust.warmth", GradientLabeledSlider::warmthGradient(), &EditAdjustments::warmth);
    tint_ = addGradientSlider("adjust.tint", GradientLabeledSlider::tintGradient(), &EditAdjustments::tint);
    sliders_ = new AdjustmentPanel(colorControls(), model, commands, this);
    column->addWidget(sliders_);
    mixer_ = new ColorMixerPanel(model, commands, this);
    column->addWidget(mixer_);
    if (model) connect(model.get(), &EditorViewModel::adjustmentsChanged, this, &ColorPanel::refresh);
    // The signal covers later changes only; this call loads the current values, and it must come
    // after both sliders exist because refresh dereferences them.
    refresh();
}

// Creates a slider bound to one field of the adjustments and adds it at the end of the column. The
// member pointer is captured by value, so one helper serves both fields: with
// &EditAdjustments::tint, an edit to 0.3 stores 0.3 in tint and leaves the other fields as they
// are.
GradientLabeledSlider* ColorPanel::addGradientSlider(const char* key, QGradientStops gradient,
                                                     double EditAdjustments::* field) {
    auto* slider = new GradientLabeledSlider(L10n::text(key), -1, 1, std::move(gradient), this);
    layout()->addWidget(slider);
    connect(slider, &GradientLabeledSlider::valueEdited, this, [this, field](double value) {
        commands_.writeAdjustments([field, value](EditAdjustments& adjustments) { adjustments.*field = value; });
    });
    connect(slider, &GradientLabeledSlider::editingChanged, this,
            [this](bool editing) { commands_.setAdjustmentGestureActive(editing); });
    return slider;
}

// Without a living editor the sliders keep their last values. Each one is set only when it differs
// from the model, so changing tint does not touch the warmth slider.
void ColorPanel::refresh() {
    const auto model = model_.lock();
    if (!model) return;
    const EditAdjustments& adjustments = model->adjustments();
    if (!(warmth_->value() == adjustments.warmth)) warmth_->setValue(adjustments.warmth);
    if (!(tint_->value() == adjustments.tint)) tint_->setValue(adjustments.tint);
}

}  // namespace quill
