#include "Model/LensBlurAdjustments.h"

#include <cmath>

namespace quill {
namespace {

// Keys of settings that the lens blur no longer has; old files may carry them.
const char* const kLegacyKeys[] = {"nearFalloff", "farFalloff", "subjectEmphasis", "backgroundEmphasis"};

QString key(const char* name) { return QString::fromLatin1(name); }

}  // namespace

const LensBlurAdjustments& LensBlurAdjustments::defaultValue() {
    static const LensBlurAdjustments instance{};
    return instance;
}

LensBlurAdjustments LensBlurAdjustments::read(JsonReader& r) {
    LensBlurAdjustments a;
    r.read(key("amount"), a.amount);
    r.read(key("focusX"), a.focusX);
    r.read(key("focusY"), a.focusY);
    if (r.hasValue(key("hasManualFocus")))
        r.read(key("hasManualFocus"), a.hasManualFocus);
    else
        a.hasManualFocus = std::fabs(a.focusX - 0.5) > 0.001 || std::fabs(a.focusY - 0.5) > 0.001;
    r.read(key("falloff"), a.falloff);
    r.read(key("protectSubject"), a.protectSubject);
    r.readEnum(key("bokehStyle"), a.bokehStyle);
    r.readEnum(key("exposureControl"), a.exposureControl);
    r.read(key("flashIntensity"), a.flashIntensity);
    r.read(key("flashFalloff"), a.flashFalloff);
    r.read(key("flashAmbient"), a.flashAmbient);
    r.read(key("flashWarmth"), a.flashWarmth);
    r.read(key("flashVignette"), a.flashVignette);
    r.read(key("flashHotspotX"), a.flashHotspotX);
    r.read(key("flashHotspotY"), a.flashHotspotY);
    r.read(key("nearEV"), a.nearEV);
    r.read(key("farEV"), a.farEV);
    for (const char* legacy : kLegacyKeys) {
        double ignored = 0;
        r.read(key(legacy), ignored);
    }
    return a;
}

std::expected<LensBlurAdjustments, JsonDecodeError> LensBlurAdjustments::fromJson(const QJsonObject& object) {
    return decodeObject<LensBlurAdjustments>(object);
}

QJsonObject LensBlurAdjustments::toJson() const {
    QJsonObject o;
    o.insert(key("amount"), amount);
    o.insert(key("focusX"), focusX);
    o.insert(key("focusY"), focusY);
    o.insert(key("hasManualFocus"), hasManualFocus);
    o.insert(key("falloff"), falloff);
    o.insert(key("protectSubject"), protectSubject);
    o.insert(key("bokehStyle"), rawValue(bokehStyle));
    o.insert(key("exposureControl"), rawValue(exposureControl));
    o.insert(key("flashIntensity"), flashIntensity);
    o.insert(key("flashFalloff"), flashFalloff);
    o.insert(key("flashAmbient"), flashAmbient);
    o.insert(key("flashWarmth"), flashWarmth);
    o.insert(key("flashVignette"), flashVignette);
    if (flashHotspotX) o.insert(key("flashHotspotX"), *flashHotspotX);
    if (flashHotspotY) o.insert(key("flashHotspotY"), *flashHotspotY);
    o.insert(key("nearEV"), nearEV);
    o.insert(key("farEV"), farEV);
    return o;
}

}  // namespace quill
