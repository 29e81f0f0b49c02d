/*
 * Writes a list of face rectangles as one fixed JSON spelling and hashes those bytes. The order of
 * the faces counts: the same rectangles in another order give another digest.
 */
#include "Inpainting/DisabledFacesDigest.h"

#include "Inpainting/SHA256HexText.h"

#include <charconv>
#include <cmath>

namespace quill {
namespace {

bool appendNumber(QByteArray& out, double value) {
    if (!std::isfinite(value)) return false;
    // std::to_chars writes no terminating zero, hence the append by length. The shortest form of a
    // double takes at most 24 characters, so 32 are enough.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc{}) return false;
    out.append(buffer, result.ptr - buffer);
    return true;
}

}  // namespace

std::optional<QByteArray> canonicalDisabledFacesJson(const std::vector<SidecarDisabledFace>& faces) {
    QByteArray json("[");
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const SidecarDisabledFace& face = faces[i];
        if (i > 0) json.append(',');
        json.append("{\"x\":");
        if (!appendNumber(json, face.x)) return std::nullopt;
        json.append(",\"y\":");
        if (!appendNumber(json, face.y)) return std::nullopt;
        json.append(",\"width\":");
        if (!appendNumber(json, face.width)) return std::nullopt;
        json.append(",\"height\":");
        if (!appendNumber(json, face.height)) return std::nullopt;
        json.append('}');
    }
    json.append(']');
    return json;
}

QString jsonSHA256Hex(const std::vector<SidecarDisabledFace>& faces) {
    // Without this test an empty list would be hashed as the two bytes "[]" and get a digest of
    // its own.
    if (faces.empty()) return {};
    const auto json = canonicalDisabledFacesJson(faces);
    return json ? sha256Hex(*json) : QString();
}

}  // namespace quill
