#pragma once
#include <QJsonObject>
#include <QRectF>
#include <QUuid>

#include "Platform/JsonRead.h"

#include <expected>
#include <vector>

// Faces the user can switch off so that face restoration leaves them alone, and
// how that choice survives a new detection. Detection runs again whenever the
// image changes (a bake, another scale, reopening the photo), so choices are
// re-attached to the fresh rectangles by overlap rather than by identity.
//
// Rectangles are in image coordinates with the origin at the lower left: a
// QRectF's x() and y() are its lower-left corner here (its "top()" is the lowest y).
namespace quill {

// A detected face as the editor shows it.
struct SelectableFace {
    QUuid id;            // kept when carried over from a previous detection, new otherwise
    QRectF boundingBox;  // in the coordinates of the image it was detected on
    bool isEnabled = true;

    bool operator==(const SelectableFace&) const = default;
};

// A switched-off face as the sidecar keeps it: the rectangle relative to the image
// extent (0…1 inside the image), so it still applies after the image is scaled.
struct SidecarDisabledFace {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const SidecarDisabledFace&) const = default;

    // All four keys are required numbers.
    static std::expected<SidecarDisabledFace, JsonDecodeError> fromJson(const QJsonObject& object);
    static SidecarDisabledFace read(JsonReader& reader);
    QJsonObject toJson() const;
};

namespace FaceSelection {

// A stored rectangle matches a detected one at this overlap or more.
inline constexpr double kMatchingIoU = 0.4;

// Intersection over union; 0 when the rectangles do not overlap with some area.
double iou(const QRectF& a, const QRectF& b);

// The switched-off faces, relative to `extent`, in order; none for an empty extent.
std::vector<SidecarDisabledFace> records(const std::vector<SelectableFace>& faces, const QRectF& extent);

// The faces mapped from extent `from` into extent `to`, ids and switches kept. A
// scale within 0.001 of 1 on both axes returns the faces unchanged, even when
// the origins differ.
std::vector<SelectableFace> rescaled(const std::vector<SelectableFace>& faces, const QRectF& from, const QRectF& to);

// The rectangles of all faces, or of the enabled ones only, in order.
std::vector<QRectF> rects(const std::vector<SelectableFace>& faces, bool enabledOnly);

// One new face per detected rectangle, switched off when it matches a stored
// record (placed in `extent`, the extent of the image the rectangles belong to).
std::vector<SelectableFace> makeFaces(const std::vector<QRectF>& detected,
                                      const std::vector<SidecarDisabledFace>& stored, const QRectF& extent);

// One face per new rectangle: each takes the id and switch of the best matching
// previous face not yet taken (the earlier one on a tie), or comes out new and
// enabled.
std::vector<SelectableFace> carryOverSelection(const std::vector<SelectableFace>& previous,
                                               const std::vector<QRectF>& detected);

}  // namespace FaceSelection
}  // namespace quill
