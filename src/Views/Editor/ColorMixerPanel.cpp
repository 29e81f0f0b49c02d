/*
 * Builds the band row and three sliders, and keeps them in step with the editor's mixer values for
 * one selected band. Data runs in a loop: a slider edit goes through write to the commands, and
 * the model's adjustmentsChanged signal brings the stored values back through refresh. A band
 * click takes another path, since it only emits bandChosen and nothing here changes until the
 * owner calls setSelectedBand. Both write and refresh depend on selected_ to know which band the
 * sliders stand for.
 */
#include "Views/Editor/ColorMixerPanel.h"

#include "Editor/EditorViewModel.h"
#include "Platform/L10n.h"
#include "Views/Editor/ColorMixerBandButton.h"
#include "Views/Editor/EditorPanelCommands.h"
#include "Views/Editor/GradientLabeledSlider.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/ToneLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace quill {

namespace {

constexpr ColorMixerBandID allBands[] = {ColorMixerBandID::red,   ColorMixerBandID::orange, ColorMixerBandID::yellow,
                                         ColorMixerBandID::green, ColorMixerBandID::aqua,   ColorMixerBandID::blue,
                                         ColorMixerBandID::violet, ColorMixerBandID::magenta};

// Maps a slider to the band field it edits, as a pointer to member. Both write and refresh use
// this mapping, so a slider cannot read one field and write another. The return after the switch
// is reached only by a value outside the enum.
double ColorMixerBand::* member(ColorMixerPanel::Field field) {
    switch (field) {
    case ColorMixerPanel::Field::hue: return &ColorMixerBand::hue;
    case ColorMixerPanel::Field::saturation: return &ColorMixerBand::saturation;
    case ColorMixerPanel::Field::luminance: return &ColorMixerBand::luminance;
    }
    return &ColorMixerBand::hue;
}

}  // namespace

ColorMixerPanel::ColorMixerPanel(std::shared_ptr<EditorViewModel> model, EditorPanelCommands& commands, QWidget* parent)
    : QWidget(parent), model_(model), commands_(commands) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    QFont titleFont = AppTheme::subheadlineFont();
    titleFont.setWeight(QFont::DemiBold);
    auto* title = new ToneLabel(L10n::text("adjust.colorMixer"), AppTheme::primaryText(), titleFont, this);
    auto* hint = new ToneLabel(L10n::text("adjust.colorMixerHint"), AppTheme::secondaryText(), AppTheme::captionFont(), this);
    hint->setWordWrap(true);
    column->addWidget(title);
    column->addWidget(hint);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    for (const auto band : allBands) {
        auto* button = new ColorMixerBandButton(band, this);
        button->setObjectName(rawValue(band));
        // The enum value is the array index, here and in bandButton, so the bands must be numbered
        // 0 to 7; any other value would fall outside the eight slots.
        buttons_[std::size_t(band)] = button;
        row->addWidget(button, 1);
        // Only reports the choice. The button does not check itself on a click, so the highlight
        // stays on the old band until the owner answers with setSelectedBand.
        connect(button, &QAbstractButton::clicked, this, [this, band] { emit bandChosen(band); });
    }
    column->addLayout(row);

    const std::pair<Field, const char*> fields[] = {
        {Field::hue, "adjust.hue"}, {Field::saturation, "adjust.saturation"}, {Field::luminance, "adjust.luminance"}};
    for (const auto& [field, key] : fields) {
        auto* slider = new GradientLabeledSlider(L10n::text(key), -1, 1, trackGradient(field, selected_), this);
        sliders_[std::size_t(field)] = slider;
        column->addWidget(slider);
        connect(slider, &GradientLabeledSlider::valueEdited, this, [this, field](double v) { write(field, v); });
        connect(slider, &GradientLabeledSlider::editingChanged, this,
                [this](bool editing) { commands_.setAdjustmentGestureActive(editing); });
    }

    if (model) connect(model.get(), &EditorViewModel::adjustmentsChanged, this, &ColorMixerPanel::refresh);
    // Set directly because setSelectedBand returns early for the band already in selected_, which
    // would leave the initial band without its highlight.
    bandButton(selected_)->setSelected(true);
    refresh();
}

// The comparison is strict: a shift of 0.001 does not count, while -0.002 in a single field is
// enough.
bool ColorMixerPanel::isEdited(const ColorMixerBand& band) {
    return std::abs(band.hue) > 0.001 || std::abs(band.saturation) > 0.001 || std::abs(band.luminance) > 0.001;
}

QGradientStops ColorMixerPanel::trackGradient(Field field, ColorMixerBandID band) {
    const QColor colour = ColorMixerBandButton::bandColor(band);
    switch (field) {
    case Field::hue: return GradientLabeledSlider::hueGradient(hueCentre(band));
    case Field::saturation: return {{0, QColor::fromRgbF(0.62f, 0.62f, 0.62f)}, {1, colour}};
    case Field::luminance: return {{0, QColor::fromRgbF(0, 0, 0, 0.92f)}, {0.5, colour}, {1, Qt::white}};
    }
    return {};
}

// Moves the highlight, then rebinds the sliders. selected_ has to change before refresh runs,
// because refresh reads the slider values from that band; the tracks are replaced here since
// refresh does not touch them.
void ColorMixerPanel::setSelectedBand(ColorMixerBandID band) {
    if (band == selected_) return;
    bandButton(selected_)->setSelected(false);
    selected_ = band;
    bandButton(band)->setSelected(true);
    for (const auto field : {Field::hue, Field::saturation, Field::luminance})
        slider(field)->setGradient(trackGradient(field, band));
    refresh();
}

void ColorMixerPanel::write(Field field, double value) {
    // The band, field and value are copied into the closure, so what it writes does not depend on
    // the panel's selection at the time it runs.
    const ColorMixerBandID band = selected_;
    const auto shift = member(field);
    commands_.writeAdjustments(
        [band, shift, value](EditAdjustments& adjustments) { adjustments.colorMixer.band(band).*shift = value; });
}

// Updates the dots of the whole row but the sliders only for the selected band. Once the editor is
// gone it returns and the widgets keep what they last showed.
void ColorMixerPanel::refresh() {
    const auto model = model_.lock();
    if (!model) return;
    const ColorMixer& mixer = model->adjustments().colorMixer;
    for (const auto band : allBands) bandButton(band)->setEdited(isEdited(mixer.band(band)));
    for (const auto field : {Field::hue, Field::saturation, Field::luminance}) {
        const double value = mixer.band(selected_).*member(field);
        // A slider that already holds the stored value is left alone, so a change to another field
        // does not disturb it.
        if (!(slider(field)->value() == value)) slider(field)->setValue(value);
    }
}

}  // namespace quill
