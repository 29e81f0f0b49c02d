#pragma once
#include "Library/PreviewZoom.h"

#include <QString>

#include <array>
#include <optional>

// The fixed zoom levels of the preview's zoom menu, the text the menu shows for
// the current zoom, and the rule a chosen level applies.
//
//   Presets, in menu order: 25, 50, 75, 100, 200, 400 % (raw values 0.25 … 4),
//     titled "zoom.p25" … "zoom.p400". A preset comes from a raw value only on an
//     exact match.
//   Label: fit mode, or fitZoom > 0.001 and |scale − fitZoom| / fitZoom < 0.04 →
//     the text of "zoom.fit"; else round(scale × 100) (halves away from zero),
//     a space and "%". A scale whose percentage is not finite or beyond the range
//     of an integer reads "– %" rather than being converted.
//   Applying a preset: fit mode off, scale = the raw value; the offset is zeroed
//     when fitZoom + 0.001 ≥ the raw value (no larger than fitted), else kept.
//
// Pure functions; any thread (the label reads the localised texts).
namespace quill {

enum class PreviewZoomPreset { p25, p50, p75, p100, p200, p400 };

inline constexpr std::array<PreviewZoomPreset, 6> allPreviewZoomPresets{
    PreviewZoomPreset::p25,  PreviewZoomPreset::p50,  PreviewZoomPreset::p75,
    PreviewZoomPreset::p100, PreviewZoomPreset::p200, PreviewZoomPreset::p400};

double previewZoomPresetValue(PreviewZoomPreset preset);
const char* previewZoomPresetTitleKey(PreviewZoomPreset preset);
std::optional<PreviewZoomPreset> previewZoomPresetFromValue(double value);

void applyPreviewZoomPreset(PreviewZoomState& state, PreviewZoomPreset preset, double fitZoom);

QString previewZoomLabel(double scale, bool fitMode, double fitZoom);

// Rounds half away from zero; none when the value is not finite or its rounded
// value lies outside ±2^53 (so the conversion to an integer is always defined).
std::optional<long long> roundedWholeNumber(double value);

}  // namespace quill
