#pragma once
#include <QJsonObject>
#include <QString>

#include "Platform/JsonRead.h"
#include "Platform/RawValue.h"

#include <array>
#include <expected>
#include <utility>

// The eight-band colour mixer of an edit: per hue band, a shift of hue,
// saturation and luminance. The record is a plain value; the pixel arithmetic
// that applies it lives in ColorMixerKernel.h.
namespace quill {

enum class ColorMixerBandID { red, orange, yellow, green, aqua, blue, violet, magenta };

constexpr auto rawValueTable(ColorMixerBandID) {
    using B = ColorMixerBandID;
    return std::array{std::pair{B::red, "red"},   std::pair{B::orange, "orange"}, std::pair{B::yellow, "yellow"},
                      std::pair{B::green, "green"}, std::pair{B::aqua, "aqua"},     std::pair{B::blue, "blue"},
                      std::pair{B::violet, "violet"}, std::pair{B::magenta, "magenta"}};
}

// Centre of a band on the hue circle, as a fraction 0…1 (0 = red, 1/3 = green).
// Single precision on purpose: these are the exact values the kernel works with.
// The centres are not evenly spaced: orange and yellow crowd red, violet sits
// between blue and magenta.
constexpr float hueCentre(ColorMixerBandID band) {
    switch (band) {
    case ColorMixerBandID::red: return 0.0f;
    case ColorMixerBandID::orange: return 0.083333336f;
    case ColorMixerBandID::yellow: return 0.16666667f;
    case ColorMixerBandID::green: return 0.33333334f;
    case ColorMixerBandID::aqua: return 0.5f;
    case ColorMixerBandID::blue: return 0.6666667f;
    case ColorMixerBandID::violet: return 0.75f;
    case ColorMixerBandID::magenta: return 0.8333333f;
    }
    return 0.0f;
}

// Localised band name ("adjust.red" … "adjust.magenta").
QString title(ColorMixerBandID band);

// Shifts of one band. At full weight: hue −1…1 turns the hue by −35°…+35°,
// saturation −1…1 scales it by ×0.15…×1.85, luminance −1…1 scales lightness by
// ×0.58…×1.42. The record does not clamp; values read from files are kept as read.
struct ColorMixerBand {
    double hue = 0;
    double saturation = 0;
    double luminance = 0;

    bool operator==(const ColorMixerBand&) const = default;  // exact; NaN equals nothing
};

struct ColorMixer {
    ColorMixerBand red;
    ColorMixerBand orange;
    ColorMixerBand yellow;
    ColorMixerBand green;
    ColorMixerBand aqua;
    ColorMixerBand blue;
    ColorMixerBand violet;
    ColorMixerBand magenta;

    // The neutral mixer (all 24 numbers 0), shared and built once.
    static const ColorMixer& identity();

    ColorMixerBand& band(ColorMixerBandID id);
    const ColorMixerBand& band(ColorMixerBandID id) const;

    // True when any band moves any of its values by more than 0.001; the
    // colour-mixer stage is skipped entirely otherwise.
    bool hasActiveBand() const;

    bool operator==(const ColorMixer&) const = default;

    // JSON: {"red": {"hue": h, "saturation": s, "luminance": l}, "orange": …}.
    // Every one of the 8 band keys and each band's 3 numbers is required.
    static std::expected<ColorMixer, JsonDecodeError> fromJson(const QJsonObject& object);
    // The same, for a mixer nested in another record: errors are recorded in
    // `reader` and name the key under the reader's path ("colorMixer.violet.hue").
    static ColorMixer read(JsonReader& reader);
    QJsonObject toJson() const;
};

}  // namespace quill
