#pragma once
#include "Platform/Imaging/Geometry.h"

#include <QImage>
#include <QString>
#include <QUuid>

#include <optional>

// One photo of a multiple exposure: where it comes from, how large it is, where it
// sits on the canvas and how much it counts in the blend, with the capture values
// that can be turned into blend weights.
//
// Canvas coordinates are pixels of the full-resolution result, origin at the top
// left, x to the right, y downwards; positions and sizes are doubles and need not be
// whole. Where the layer lands is layerRect (MultipleExposureGeometry.h).
//
// Two layers are equal when their identity, file, size, transparency, opacity,
// scale, offset and capture values are (doubles numerically, absent optionals equal
// only to absent ones); the display labels and the images take no part, so a new
// preview copy of the same photo is no change.
namespace quill {

struct MultipleExposureLayer {
    QUuid id;                       // the editor's selection refers to it
    QString fileURL;                // absolute, cleaned path of the photo
    QString fileName;               // last path component, shown in the layer list
    Size pixelSize;                 // of the full-resolution image
    bool hasTransparency = false;   // an alpha channel with at least one pixel not fully opaque
    double opacity = 1;             // weight in the blend (opacity in `normal`); the editor keeps it in 0…1
    double scale = 1;               // factor on pixelSize; the editor keeps it in 0…2
    Point offset;                   // top-left corner on the canvas
    std::optional<double> exposureSeconds;
    std::optional<int> iso;
    std::optional<double> aperture;  // f-number
    std::optional<QString> exposureLabel;
    std::optional<QString> isoLabel;
    std::optional<QString> apertureLabel;
    QImage cgImage;                 // the decoded full-resolution image (null: none)
    QImage previewCGImage;          // a reduced copy for the live preview (null: none)

    bool operator==(const MultipleExposureLayer& other) const;
};

}  // namespace quill
