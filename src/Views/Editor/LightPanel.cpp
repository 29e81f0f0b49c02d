/*
 * Describes the light adjustments as a table of controls and hands it to one of two child widgets,
 * a compact picker or a full slider list, with the auto-enhance button below. The panel handles no
 * values itself: the chosen child receives the model and the commands, and the button calls the
 * commands directly.
 */
#include "Views/Editor/LightPanel.h"

#include "Platform/L10n.h"
#include "Views/Editor/AdjustmentPanel.h"
#include "Views/Editor/CompactAdjustmentPicker.h"
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/PanelButton.h"

#include <QVBoxLayout>

namespace quill {

std::vector<AdjustmentControl> LightPanel::lightControls() {
    // Gives every control the same step of 0.01, so exposure's −2.5…2.5 spans 500 steps and
    // contrast's −0.25…0.25 only 50.
    const auto control = [](const char* id, const char* key, double lower, double upper, double EditAdjustments::* field,
                            const char* symbol) {
        return AdjustmentControl{QString::fromLatin1(id), L10n::text(key), {lower, upper}, 0.01, field,
                                 QString::fromLatin1(symbol)};
    };
    // The id, the label key and the field are separate: "gamma" is labelled with
    // "adjust.midtones". Clarity and sharpen start at 0, while the other ranges are symmetric
    // around it.
    return {
        control("exposure", "adjust.exposure", -2.5, 2.5, &EditAdjustments::exposure, "sun.max"),
        control("contrast", "adjust.contrast", -0.25, 0.25, &EditAdjustments::contrast, "circle.lefthalf.filled"),
        control("highlights", "adjust.highlights", -1, 1, &EditAdjustments::highlights, "sun.max.fill"),
        control("shadows", "adjust.shadows", -1, 1, &EditAdjustments::shadows, "moon.fill"),
        control("blacks", "adjust.blacks", -1, 1, &EditAdjustments::blacks, "circle.fill"),
        control("whites", "adjust.whites", -1, 1, &EditAdjustments::whites, "circle"),
        control("gamma", "adjust.midtones", -1, 1, &EditAdjustments::gamma, "circle.dotted"),
        control("clarity", "adjust.clarity", 0, 1, &EditAdjustments::clarity, "diamond"),
        control("sharpen", "adjust.sharpen", 0, 1, &EditAdjustments::sharpen, "triangle"),
    };
}

LightPanel::LightPanel(std::shared_ptr<EditorViewModel> model, EditorPanelCommands& commands, Body body,
                       QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Only one branch runs, so each may move the model away; nothing after this reads it.
    if (body == Body::compactPicker) {
        compact_ = new CompactAdjustmentPicker(lightControls(), std::move(model), commands, {}, this);
        column->addWidget(compact_);
    } else {
        sliders_ = new AdjustmentPanel(lightControls(), std::move(model), commands, this);
        column->addWidget(sliders_);
    }
    autoEnhance_ = new PanelButton(L10n::text("adjust.autoEnhance"), PanelButton::Style::prominent, 10, this);
    autoEnhance_->setSymbol(QStringLiteral("sparkles"));
    // Availability is asked once, while the panel is built.
    autoEnhance_->setEnabled(commands.offers(EditorPanelCommands::Command::autoEnhance));
    column->addWidget(autoEnhance_);
    // The commands are captured by reference and must outlive the panel; with the panel as
    // context, the connection ends when it is destroyed.
    connect(autoEnhance_, &QAbstractButton::clicked, this, [&commands] { commands.autoEnhance(); });
}

}  // namespace quill
