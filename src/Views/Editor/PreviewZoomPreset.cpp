/*
 * Converts the zoom menu's presets to scales and title keys, finds a preset from a scale, applies
 * one to the zoom state and words the current zoom. previewZoomPresetValue holds the numbers that
 * both the lookup and the apply step use. Applying changes the caller's state; the other functions
 * just return a result.
 */
#include "Views/Editor/PreviewZoomPreset.h"

#include "Platform/L10n.h"

#include <cmath>

namespace quill {

double previewZoomPresetValue(PreviewZoomPreset preset) {
    switch (preset) {
    case PreviewZoomPreset::p25: return 0.25;
    case PreviewZoomPreset::p50: return 0.5;
    case PreviewZoomPreset::p75: return 0.75;
    case PreviewZoomPreset::p100: return 1.0;
    case PreviewZoomPreset::p200: return 2.0;
    case PreviewZoomPreset::p400: return 4.0;
    }
    return 1.0;
}

const char* previewZoomPresetTitleKey(PreviewZoomPreset preset) {
    switch (preset) {
    case PreviewZoomPreset::p25: return "zoom.p25";
    case PreviewZoomPreset::p50: return "zoom.p50";
    case PreviewZoomPreset::p75: return "zoom.p75";
    case PreviewZoomPreset::p100: return "zoom.p100";
    case PreviewZoomPreset::p200: return "zoom.p200";
    case PreviewZoomPreset::p400: return "zoom.p400";
    }
    return "zoom.p100";
}

std::optional<PreviewZoomPreset> previewZoomPresetFromValue(double value) {
    for (const PreviewZoomPreset preset : allPreviewZoomPresets) {
        // Exact comparison works because each preset value is a binary fraction that a double
        // holds without error.
        if (previewZoomPresetValue(preset) == value) return preset;
    }
    return std::nullopt;
}

void applyPreviewZoomPreset(PreviewZoomState& state, PreviewZoomPreset preset, double fitZoom) {
    const double value = previewZoomPresetValue(preset);
    state.fitMode = false;
    state.scale = value;
    // With fitZoom 0.6, p50 clears the offset (0.601 ≥ 0.5) while p100 keeps it.
    if (fitZoom + 0.001 >= value) state.offset = QSizeF(0, 0);
}

std::optional<long long> roundedWholeNumber(double value) {
    constexpr double limit = 9007199254740992.0;  // 2^53
    if (!std::isfinite(value)) return std::nullopt;
    const double rounded = std::round(value);
    if (rounded < -limit || rounded > limit) return std::nullopt;
    return static_cast<long long>(rounded);
}

QString previewZoomLabel(double scale, bool fitMode, double fitZoom) {
    // With fitZoom 0.5, a scale of 0.51 is 2 % off and reads as fit; 0.53 is 6 % off and reads 53
    // %. The fitZoom test comes first so that the division never sees zero.
    if (fitMode || (fitZoom > 0.001 && std::abs(scale - fitZoom) / fitZoom < 0.04)) return L10n::text("zoom.fit");
    const std::optional<long long> percent = roundedWholeNumber(scale * 100);
    return percent ? QStringLiteral("%1 %").arg(*percent) : QStringLiteral("– %");
}

}  // namespace quill
