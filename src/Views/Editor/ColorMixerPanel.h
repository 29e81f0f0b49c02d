#pragma once
#include "Model/ColorMixer.h"

#include <QGradientStops>
#include <QWidget>

#include <array>
#include <memory>

class QLabel;

// The eight-band colour mixer: a title ("adjust.colorMixer", subheadline semibold,
// ink), a hint ("adjust.colorMixerHint", caption, muted), a row of eight band
// buttons (spacing 8, 2 px above and below, equal cells) and the hue, saturation
// and luminance sliders of the selected band (GradientLabeledSlider, −1…1), in a
// leading column with spacing 10.
//
// Tracks of band b with band colour c (ColorMixerBandButton::bandColor):
//   hue         GradientLabeledSlider::hueGradient(hueCentre(b))
//   saturation  grey 0.62 → c
//   luminance   black at 92 % → c → white
//
// A band counts as edited (its button shows the dot) when |hue|, |saturation| or
// |luminance| of its shifts exceeds 0.001.
//
// The selected band is the caller's: the panel shows the band given to
// setSelectedBand and reports a pressed band button with bandChosen (the caller
// stores it and hands it back). Choosing a band changes no adjustment; the sliders
// rebind to its fields and the tracks follow its colour.
//
// A slider writes the selected band's field through EditorPanelCommands::
// writeAdjustments (unchanged values write nothing); a mouse drag is bracketed by
// setAdjustmentGestureActive(true/false), so one drag is one undo entry rather than
// one entry per movement (which would push older entries, bakes included, out of
// the bounded history). The panel follows adjustmentsChanged. Main thread only;
// holds the editor weakly and the commands by reference.
namespace quill {

class ColorMixerBandButton;
class EditorPanelCommands;
class EditorViewModel;
class GradientLabeledSlider;

class ColorMixerPanel final : public QWidget {
    Q_OBJECT
public:
    enum class Field { hue, saturation, luminance };

    ColorMixerPanel(std::shared_ptr<EditorViewModel> model, EditorPanelCommands& commands, QWidget* parent = nullptr);

    void setSelectedBand(ColorMixerBandID band);

    // Whether `band` counts as edited (the 0.001 rule above).
    static bool isEdited(const ColorMixerBand& band);
    static QGradientStops trackGradient(Field field, ColorMixerBandID band);

    ColorMixerBandButton* bandButton(ColorMixerBandID band) const { return buttons_[std::size_t(band)]; }
    GradientLabeledSlider* slider(Field field) const { return sliders_[std::size_t(field)]; }

signals:
    void bandChosen(ColorMixerBandID band);

private:
    void refresh();
    void write(Field field, double value);

    std::weak_ptr<EditorViewModel> model_;
    EditorPanelCommands& commands_;
    ColorMixerBandID selected_ = ColorMixerBandID::red;
    std::array<ColorMixerBandButton*, 8> buttons_{};
    std::array<GradientLabeledSlider*, 3> sliders_{};
};

}  // namespace quill
