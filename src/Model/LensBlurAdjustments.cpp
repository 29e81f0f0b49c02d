/*
 * Converts the lens blur settings to and from JSON. Reading starts from the member defaults, which
 * stand for keys the object lacks, and records errors in the reader. Writing repeats the same key
 * names by hand, so a new setting needs a line in both read and toJson, or it is lost on saving.
 */
#include "Model/LensBlurAdjustments.h"

#include <cmath>

namespace quill {
namespace {

// Keys of settings that the lens blur no longer has; old files may carry them.
const char* const kLegacyKeys[] = {"nearFalloff", "farFalloff", "subjectEmphasis", "backgroundEmphasis"};

QString lensBlurKey(const char* name) { return QString::fromLatin1(name); }

}  // namespace

const LensBlurAdjustments& LensBlurAdjustments::defaultValue() {
    static const LensBlurAdjustments instance{};
    return instance;
}

LensBlurAdjustments LensBlurAdjustments::read(JsonReader& r) {
    LensBlurAdjustments a;
    r.read(lensBlurKey("amount"), a.amount);
    r.read(lensBlurKey("focusX"), a.focusX);
    r.read(lensBlurKey("focusY"), a.focusY);
    // The fallback compares focusX and focusY, so both must be read before this point. A focus of
    // 0.52 × 0.5 counts as manual, 0.5005 × 0.5 does not.
    if (r.hasValue(lensBlurKey("hasManualFocus")))
        r.read(lensBlurKey("hasManualFocus"), a.hasManualFocus);
    else
        a.hasManualFocus = std::fabs(a.focusX - 0.5) > 0.001 || std::fabs(a.focusY - 0.5) > 0.001;
    r.read(lensBlurKey("falloff"), a.falloff);
    r.read(lensBlurKey("protectSubject"), a.protectSubject);
    r.readEnum(lensBlurKey("bokehStyle"), a.bokehStyle);
    r.readEnum(lensBlurKey("exposureControl"), a.exposureControl);
    r.read(lensBlurKey("flashIntensity"), a.flashIntensity);
    r.read(lensBlurKey("flashFalloff"), a.flashFalloff);
    r.read(lensBlurKey("flashAmbient"), a.flashAmbient);
    r.read(lensBlurKey("flashWarmth"), a.flashWarmth);
    r.read(lensBlurKey("flashVignette"), a.flashVignette);
    r.read(lensBlurKey("flashHotspotX"), a.flashHotspotX);
    r.read(lensBlurKey("flashHotspotY"), a.flashHotspotY);
    r.read(lensBlurKey("nearEV"), a.nearEV);
    r.read(lensBlurKey("farEV"), a.farEV);
    for (const char* legacy : kLegacyKeys) {
        // The value is read only to have its type checked and is then dropped; toJson does not
        // write these keys, so they disappear when the settings are saved again.
        double ignored = 0;
        r.read(lensBlurKey(legacy), ignored);
    }
    // Returned even when errors were recorded, so a caller must check the reader before using the
    // result.
    return a;
}

std::expected<LensBlurAdjustments, JsonDecodeError> LensBlurAdjustments::fromJson(const QJsonObject& object) {
    return decodeObject<LensBlurAdjustments>(object);
}

QJsonObject LensBlurAdjustments::toJson() const {
    QJsonObject o;
    o.insert(lensBlurKey("amount"), amount);
    o.insert(lensBlurKey("focusX"), focusX);
    o.insert(lensBlurKey("focusY"), focusY);
    o.insert(lensBlurKey("hasManualFocus"), hasManualFocus);
    o.insert(lensBlurKey("falloff"), falloff);
    o.insert(lensBlurKey("protectSubject"), protectSubject);
    o.insert(lensBlurKey("bokehStyle"), rawValue(bokehStyle));
    o.insert(lensBlurKey("exposureControl"), rawValue(exposureControl));
    o.insert(lensBlurKey("flashIntensity"), flashIntensity);
    o.insert(lensBlurKey("flashFalloff"), flashFalloff);
    o.insert(lensBlurKey("flashAmbient"), flashAmbient);
    o.insert(lensBlurKey("flashWarmth"), flashWarmth);
    o.insert(lensBlurKey("flashVignette"), flashVignette);
    // Leaving the key out keeps "not placed" distinct from a hotspot at 0. The two coordinates are
    // tested separately, so one can be written without the other.
    if (flashHotspotX) o.insert(lensBlurKey("flashHotspotX"), *flashHotspotX);
    if (flashHotspotY) o.insert(lensBlurKey("flashHotspotY"), *flashHotspotY);
    o.insert(lensBlurKey("nearEV"), nearEV);
    o.insert(lensBlurKey("farEV"), farEV);
    return o;
}

}  // namespace quill
