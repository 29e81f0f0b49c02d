/*
 * Stores which faces are switched off and re-attaches that choice to newly detected rectangles.
 * Between sessions, records() writes disabled faces relative to the image and makeFaces() places
 * them back and compares them through iou(). Within a session, carryOverSelection() matches old
 * faces against new rectangles directly, so both must be in the same coordinates; rescaled()
 * converts faces from one extent to another.
 */
#include "Model/SelectableFace.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace quill {
namespace {

constexpr double kUnitScaleTolerance = 0.001;

double area(const QRectF& r) {
    return r.width() * r.height();
}

SelectableFace newFace(const QRectF& box, bool isEnabled) {
    return {QUuid::createUuid(), box, isEnabled};
}

}  // namespace

SidecarDisabledFace SidecarDisabledFace::read(JsonReader& r) {
    SidecarDisabledFace face;
    // These four names must stay the same as in toJson(), or written records would not read back.
    r.require(QStringLiteral("x"), face.x);
    r.require(QStringLiteral("y"), face.y);
    r.require(QStringLiteral("width"), face.width);
    r.require(QStringLiteral("height"), face.height);
    return face;
}

std::expected<SidecarDisabledFace, JsonDecodeError> SidecarDisabledFace::fromJson(const QJsonObject& object) {
    return decodeObject<SidecarDisabledFace>(object);
}

QJsonObject SidecarDisabledFace::toJson() const {
    return QJsonObject{{QStringLiteral("x"), x},
                       {QStringLiteral("y"), y},
                       {QStringLiteral("width"), width},
                       {QStringLiteral("height"), height}};
}

namespace FaceSelection {

double iou(const QRectF& a, const QRectF& b) {
    // Normalizing first turns negative widths or heights into positive ones, which the area
    // arithmetic needs.
    const QRectF first = a.normalized();
    const QRectF second = b.normalized();
    const QRectF overlap = first.intersected(second);
    if (overlap.width() <= 0 || overlap.height() <= 0) return 0;
    const double intersection = area(overlap);
    // The overlap is counted in both areas, so it is taken off once. Two 10×10 boxes shifted by 4
    // along x share 60 of 140, about 0.43, and match; shifted by 5 they share 50 of 150, about
    // 0.33, and do not.
    const double unionArea = area(first) + area(second) - intersection;
    return unionArea > 0 ? intersection / unionArea : 0;
}

std::vector<SidecarDisabledFace> records(const std::vector<SelectableFace>& faces, const QRectF& extent) {
    std::vector<SidecarDisabledFace> out;
    // Guards the divisions below; written as a negated test so that a NaN size is rejected too.
    if (!(extent.width() > 0 && extent.height() > 0)) return out;
    for (const SelectableFace& face : faces) {
        if (face.isEnabled) continue;
        // The origin is removed before dividing. In an extent at (100, 50) of size 400×200, a
        // 100×50 box at (200, 100) is stored as 0.25 for all four values.
        const QRectF box = face.boundingBox.translated(-extent.x(), -extent.y());
        out.push_back({box.x() / extent.width(), box.y() / extent.height(), box.width() / extent.width(),
                       box.height() / extent.height()});
    }
    return out;
}

std::vector<SelectableFace> rescaled(const std::vector<SelectableFace>& faces, const QRectF& from, const QRectF& to) {
    // The divisor is at least 1, so an empty source extent cannot cause a division by zero.
    const double sx = to.width() / std::max(1.0, from.width());
    const double sy = to.height() / std::max(1.0, from.height());
    // From 4000 to 4003 pixels the scale is 1.00075 and counts as unchanged; 4005 gives 1.00125
    // and is rescaled.
    if (std::fabs(sx - 1) <= kUnitScaleTolerance && std::fabs(sy - 1) <= kUnitScaleTolerance) return faces;
    std::vector<SelectableFace> out;
    out.reserve(faces.size());
    for (const SelectableFace& face : faces) {
        const QRectF& f = face.boundingBox;
        out.push_back({face.id,
                       QRectF(to.x() + (f.x() - from.x()) * sx, to.y() + (f.y() - from.y()) * sy, f.width() * sx,
                              f.height() * sy),
                       face.isEnabled});
    }
    return out;
}

std::vector<QRectF> rects(const std::vector<SelectableFace>& faces, bool enabledOnly) {
    std::vector<QRectF> out;
    for (const SelectableFace& face : faces) {
        if (!enabledOnly || face.isEnabled) out.push_back(face.boundingBox);
    }
    return out;
}

std::vector<SelectableFace> makeFaces(const std::vector<QRectF>& detected,
                                      const std::vector<SidecarDisabledFace>& stored, const QRectF& extent) {
    std::vector<QRectF> storedRects;
    storedRects.reserve(stored.size());
    for (const SidecarDisabledFace& d : stored) {
        // The inverse of records(): scale by the extent, then add its origin.
        storedRects.emplace_back(extent.x() + d.x * extent.width(), extent.y() + d.y * extent.height(),
                                 d.width * extent.width(), d.height * extent.height());
    }
    std::vector<SelectableFace> out;
    out.reserve(detected.size());
    for (const QRectF& rect : detected) {
        bool enabled = true;
        for (const QRectF& s : storedRects) {
            // One match is enough, and the stored record is not used up, so it can switch off
            // several detected faces.
            if (iou(rect, s) >= kMatchingIoU) {
                enabled = false;
                break;
            }
        }
        out.push_back(newFace(rect, enabled));
    }
    return out;
}

std::vector<SelectableFace> carryOverSelection(const std::vector<SelectableFace>& previous,
                                               const std::vector<QRectF>& detected) {
    std::vector<SelectableFace> out;
    out.reserve(detected.size());
    // Each previous face is handed out at most once, so two results cannot share one id as long as
    // the previous ids differ.
    std::vector<bool> used(previous.size(), false);
    for (const QRectF& rect : detected) {
        std::optional<std::size_t> best;
        double bestIoU = 0;
        for (std::size_t i = 0; i < previous.size(); ++i) {
            if (used[i]) continue;
            // Strictly greater: on a tie the earlier face wins, and no overlap is never a match.
            const double value = iou(rect, previous[i].boundingBox);
            if (value > bestIoU) {
                bestIoU = value;
                best = i;
            }
        }
        // The threshold applies to the best candidate only after the search. Rectangles choose in
        // detection order, so an earlier one has first pick.
        if (best && bestIoU >= kMatchingIoU) {
            used[*best] = true;
            out.push_back({previous[*best].id, rect, previous[*best].isEnabled});
        } else {
            out.push_back(newFace(rect, true));
        }
    }
    return out;
}

}  // namespace FaceSelection
}  // namespace quill
