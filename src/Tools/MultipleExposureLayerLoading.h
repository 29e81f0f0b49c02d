#pragma once
#include "Tools/MultipleExposureGeometry.h"
#include "Tools/MultipleExposureLayer.h"

#include <QString>

#include <optional>
#include <vector>

// One photo read as a layer of a multiple exposure, as the editor's load does for each
// file: decoded upright (8-bit sRGB), its capture facts read, a preview copy made with
// its longer side at most kMultipleExposurePreviewMaxPixel, and its transparency
// scanned (imageHasTransparency; a file whose format has no alpha channel is not
// scanned). Both images are held premultiplied (QImage::Format_RGBA8888_Premultiplied),
// the form the renderer draws from, so renders never convert them.
//
// The layer gets a new id, the absolute cleaned path and its file name, the decoded
// size, opacity 1, scale 1 and offset (0, 0); the labels are the exposure text of
// PhotoFileInfo ("1/125 s"), "ISO n" and the f-number text ("ƒ/4", "ƒ/2.8"), each only
// with its value. Nothing when the file cannot be read or decoded; a preview copy that
// cannot be made leaves previewCGImage null. Any thread; the photo is only read.
namespace quill {

inline constexpr double kMultipleExposurePreviewMaxPixel = 1600;

std::optional<MultipleExposureLayer> loadMultipleExposureLayer(const QString& path);

// The starting arrangement of freshly loaded layers: the canvas is maxLayerPixelSize;
// every layer gets its equal weight (equalLayerWeights) as opacity, scale 1, and the
// offset that centres it on the canvas (centredLayerOffset).
MultipleExposureLayout arrangeLoadedLayers(std::vector<MultipleExposureLayer> layers);

}  // namespace quill
