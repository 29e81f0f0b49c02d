/*
 * Looks up, tests and serialises the bands of a mixer. The loops over allCases reach each member
 * through band() and take its JSON key from rawValue(), so reading and writing agree on the names.
 * ColorMixerKernel takes its on/off state from hasActiveBand().
 */
#include "Model/ColorMixer.h"

#include "Platform/L10n.h"

#include <cmath>

namespace quill {
namespace {

constexpr double kActivityThreshold = 0.001;

// Each value is tested alone and strictly: 0.001 exactly is inactive, and so are three shifts of
// 0.0009 although they add up to 0.0027. NaN compares false and counts as no shift.
bool isActive(const ColorMixerBand& b) {
    return std::fabs(b.hue) > kActivityThreshold || std::fabs(b.saturation) > kActivityThreshold ||
           std::fabs(b.luminance) > kActivityThreshold;
}

const QString kHue = QStringLiteral("hue");
const QString kSaturation = QStringLiteral("saturation");
const QString kLuminance = QStringLiteral("luminance");

}  // namespace

QString title(ColorMixerBandID band) { return L10n::text(QStringLiteral("adjust.") + rawValue(band)); }

const ColorMixer& ColorMixer::identity() {
    static const ColorMixer instance{};
    return instance;
}

ColorMixerBand& ColorMixer::band(ColorMixerBandID id) {
    // Casting const away is legal because *this is non-const here; it keeps the switch in one
    // place.
    return const_cast<ColorMixerBand&>(std::as_const(*this).band(id));
}

const ColorMixerBand& ColorMixer::band(ColorMixerBandID id) const {
    switch (id) {
    case ColorMixerBandID::red: return red;
    case ColorMixerBandID::orange: return orange;
    case ColorMixerBandID::yellow: return yellow;
    case ColorMixerBandID::green: return green;
    case ColorMixerBandID::aqua: return aqua;
    case ColorMixerBandID::blue: return blue;
    case ColorMixerBandID::violet: return violet;
    case ColorMixerBandID::magenta: return magenta;
    }
    // Reached only by an id outside the enumerators, such as one cast from an integer.
    return red;
}

bool ColorMixer::hasActiveBand() const {
    for (const ColorMixerBandID id : allCases<ColorMixerBandID>())
        if (isActive(band(id))) return true;
    return false;
}

ColorMixer ColorMixer::read(JsonReader& reader) {
    ColorMixer mixer;
    for (const ColorMixerBandID id : allCases<ColorMixerBandID>()) {
        const QString key = rawValue(id);
        // Stopping here leaves this band and the later ones at 0, so the result is meaningful only
        // if the reader holds no error.
        if (!reader.requirePresent(key)) break;
        JsonReader bandReader = reader.child(key);
        ColorMixerBand& b = mixer.band(id);
        bandReader.require(kHue, b.hue);
        bandReader.require(kSaturation, b.saturation);
        bandReader.require(kLuminance, b.luminance);
        if (!reader.merge(bandReader)) break;
    }
    return mixer;
}

std::expected<ColorMixer, JsonDecodeError> ColorMixer::fromJson(const QJsonObject& object) {
    return decodeObject<ColorMixer>(object);
}

QJsonObject ColorMixer::toJson() const {
    QJsonObject object;
    for (const ColorMixerBandID id : allCases<ColorMixerBandID>()) {
        const ColorMixerBand& b = band(id);
        object.insert(rawValue(id), QJsonObject{{kHue, b.hue}, {kSaturation, b.saturation}, {kLuminance, b.luminance}});
    }
    return object;
}

}  // namespace quill
