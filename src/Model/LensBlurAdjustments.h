#pragma once
#include <QJsonObject>

#include "Platform/JsonRead.h"
#include "Platform/RawValue.h"

#include <array>
#include <expected>
#include <optional>
#include <utility>

// Settings of the depth-based lens blur and its flash effect: the `lensBlur`
// field of an edit. Plain value; the renderer reads it, the editor writes the
// focus point and flash hotspot from clicks in the preview.
namespace quill {

// Shape of the out-of-focus highlights.
enum class LensBokehStyle { circular, hexagonal, gaussian };

constexpr auto rawValueTable(LensBokehStyle) {
    using S = LensBokehStyle;
    return std::array{std::pair{S::circular, "circular"}, std::pair{S::hexagonal, "hexagonal"},
                      std::pair{S::gaussian, "gaussian"}};
}

// Depth-dependent exposure effect. `flash` comes before `regions`.
enum class LensExposureControl { off, flash, regions };

constexpr auto rawValueTable(LensExposureControl) {
    using E = LensExposureControl;
    return std::array{std::pair{E::off, "off"}, std::pair{E::flash, "flash"}, std::pair{E::regions, "regions"}};
}

// Numbers are kept as read from files (they may be as large as 1e308); code that
// turns one into an integer or a pixel size must clamp it first.
struct LensBlurAdjustments {
    double amount = 0;           // blur strength; 0 = no lens blur
    double focusX = 0.5;         // focus point, fraction 0…1 of the width
    double focusY = 0.5;         // focus point, fraction 0…1 of the height
    bool hasManualFocus = false; // the user placed the focus point; else the renderer picks its default depth
    double falloff = 0.2;        // depth fall-off of the blur around the focus
    bool protectSubject = true;  // keep the segmented subject sharp
    LensBokehStyle bokehStyle = LensBokehStyle::circular;
    LensExposureControl exposureControl = LensExposureControl::off;
    double flashIntensity = 1.0;
    double flashFalloff = 8.0;
    double flashAmbient = 0.7;
    double flashWarmth = 0.3;
    double flashVignette = 1.0;
    std::optional<double> flashHotspotX;  // fraction 0…1; none = not placed by the user
    std::optional<double> flashHotspotY;
    double nearEV = 0;  // exposure change of the near region, with `regions`
    double farEV = 0;   // exposure change of the far region, with `regions`

    // The defaults above, shared and built once.
    static const LensBlurAdjustments& defaultValue();

    bool operator==(const LensBlurAdjustments&) const = default;  // exact; NaN equals nothing

    // JSON: an object keyed by the field names; every key is optional. When
    // "hasManualFocus" is missing (files from before it existed) it is inferred:
    // true exactly when the focus point is more than 0.001 away from the centre.
    // The legacy keys "nearFalloff", "farFalloff", "subjectEmphasis" and
    // "backgroundEmphasis" must be numbers if present, and are otherwise ignored.
    // Errors: a wrong JSON type or an unknown enumeration value, naming the key.
    static std::expected<LensBlurAdjustments, JsonDecodeError> fromJson(const QJsonObject& object);
    // The same for a record nested in another: errors are recorded in `reader`.
    static LensBlurAdjustments read(JsonReader& reader);
    // Writes the current keys only; the hotspots only when present.
    QJsonObject toJson() const;
};

}  // namespace quill
