#pragma once
#include "Model/SelectableFace.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The digest of a list of switched-off faces: the one text by which the restore
// fingerprint, the cache recipe of the editor's bakes and the recipe derived from a
// photo's sidecar name the same faces, so a result stored under one is found under
// the others.
//
// Canonical JSON (the bytes hashed): an array of objects with the keys "x", "y",
// "width", "height" in that order, no white space, each number in its shortest
// form that reads back as the same double ("0.25", "1", "1e-07"; std::to_chars).
//   [{"x":0.1,"y":0.2,"width":0.3,"height":0.4}]
// JSON cannot hold a NaN or an infinity, so a list with one has no encoding.
//
// Any thread; no state.
namespace quill {

// The canonical JSON of `faces`; none when a number is not finite.
std::optional<QByteArray> canonicalDisabledFacesJson(const std::vector<SidecarDisabledFace>& faces);

// SHA-256 of the canonical JSON as 64 lowercase hexadecimal digits; the empty text
// for an empty list and when the list has no encoding.
QString jsonSHA256Hex(const std::vector<SidecarDisabledFace>& faces);

}  // namespace quill
