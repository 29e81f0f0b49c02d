#pragma once
#include "Restoration/FaceDetection.h"

#include <QString>
#include <QStringList>

#include <optional>

// The fallback face detector: OpenCV's frontal-face cascade (the Haar cascades of
// Debian's opencv-data) over an 8-bit picture.
//
// The cascade file is looked up at run time, on every build of the detector: the
// folder in $QUILL_FACE_CASCADES when set, then the usual install folders of
// OpenCV's data ("/usr/share/opencv4/haarcascades", "/usr/local/share/opencv4/
// haarcascades", "/usr/share/opencv/haarcascades"); in each, the cascade
// "haarcascade_frontalface_alt2.xml", then "haarcascade_frontalface_default.xml".
//
// Detection: the picture is turned grey (Rec. 601 luma) and its histogram
// equalised; pictures longer than kCascadeWorkingSide pixels are first reduced
// with area averaging to that longer side, and the rectangles scaled back. The
// cascade runs at scale step 1.1 with 4 neighbours and its smallest window (20 ×
// 20 in the working picture). Rectangles come back in the picture's pixels with
// the origin at its lower-left corner, in the cascade's order.
//
// Threads: a built stage owns its classifier; build one per thread.
namespace quill {

inline constexpr int kCascadeWorkingSide = 2048;

// The folders searched for cascades, in order.
QStringList faceCascadeFolders();
// The first cascade file found, if any.
std::optional<QString> faceCascadePath();

// The cascade stage; nothing when no cascade file is found or it does not load.
std::optional<HybridFaceDetector::FallbackStage> makeCascadeFaceStage();

}  // namespace quill
