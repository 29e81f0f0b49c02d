#pragma once
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Geometry.h"
#include "Platform/Imaging/Image.h"

#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

// Finding faces in a working image: the record of one face, the detector
// interface the face restoration service holds, and the detector the application
// uses, which runs a primary stage and a second one only when the first finds none.
//
// Stages (the defaults are built per call; nothing is cached between calls):
//   primary: the face-detection model (FaceDetectionModel.h) when one is
//     installed; it reports boxes normalised to the unit square (origin at the
//     lower left). No model installed: no faces.
//   fallback: OpenCV's cascade face detector (CascadeFaceDetector.h) over the
//     image rendered to 8-bit pixels, each face confirmed by the model when one is
//     installed (makeConfirmedCascadeFaceStage, FaceDetectionModel.h); it reports
//     rectangles in the rendered picture's pixels (origin at its lower left).
//
// Rules (both stages): a face is kept only when its width and its height are
// strictly above 8 pixels; rectangles carry the image extent's origin (an image
// starting at (−20, 300) yields rectangles offset by (−20, 300)). The result is the
// primary's faces in its order when it finds any; only when it finds none (no model
// installed included) the fallback's faces, in the fallback's order: the cascade
// finds false faces in backgrounds that the model rejects, and a false face would be
// restored as a face. The primary's internal error counts as "no faces"; its other
// errors end detection unchanged and the fallback is not tried.
// The fallback never fails: a detector that cannot be built, an image of 8 pixels
// or less on a side or a failed render give no faces.
//
// Threads: stateless; runs on the calling thread (callers use the pool) and may
// be called from several threads at once.
namespace quill {

struct DetectedFace {
    Rect boundingBox;  // image pixels, origin lower left, including the extent's origin
    bool operator==(const DetectedFace&) const = default;
};

struct FaceDetectionError {
    enum class Kind {
        internalError,  // the primary stage could not run (counts as no faces)
        failed,         // the primary stage ran and failed
        cancelled,      // the work using the faces was cancelled
    };
    Kind kind = Kind::failed;
    QString message;
};
inline bool isCancelled(const FaceDetectionError& error) { return error.kind == FaceDetectionError::Kind::cancelled; }

class FaceDetecting {
public:
    virtual ~FaceDetecting() = default;
    virtual std::expected<std::vector<DetectedFace>, FaceDetectionError> detectFaces(const Image& image) const = 0;
};

// A face is kept only when it is wider and taller than 8 pixels.
bool isDetectableFaceSize(const Rect& face);

class HybridFaceDetector : public FaceDetecting {
public:
    // Boxes normalised to the image's unit square, origin lower left.
    using PrimaryStage = std::function<std::expected<std::vector<Rect>, FaceDetectionError>(const Image&)>;
    // Rectangles in the given picture's pixels, origin at its lower-left corner.
    using FallbackStage = std::function<std::vector<Rect>(const Bitmap&)>;
    // Builds the fallback detector; nothing when it cannot be built.
    using FallbackFactory = std::function<std::optional<FallbackStage>()>;
    // A primary stage that also tells whether the fallback has anything to look for
    // when it finds no face (a person detector that saw nobody: the cascade's faces
    // there would be false ones).
    struct PrimaryFaces {
        std::vector<Rect> boxes;  // as PrimaryStage's
        bool fallbackWanted = true;
    };
    using PrimarySearch = std::function<std::expected<PrimaryFaces, FaceDetectionError>(const Image&)>;

    // The application's stages: the face-detection model (modelFaceSearch), then the cascade.
    HybridFaceDetector();
    HybridFaceDetector(PrimaryStage primary, FallbackFactory fallback);
    static HybridFaceDetector searching(PrimarySearch primary, FallbackFactory fallback);

    std::expected<std::vector<DetectedFace>, FaceDetectionError> detectFaces(const Image& image) const override;

    // The two stages with the size rule and the extent origin applied.
    std::expected<std::vector<DetectedFace>, FaceDetectionError> primaryFaces(const Image& image) const;
    std::vector<DetectedFace> fallbackFaces(const Image& image) const;

private:
    std::expected<PrimaryFaces, FaceDetectionError> primarySearch(const Image& image) const;

    PrimarySearch primary_;
    FallbackFactory fallback_;
};

}  // namespace quill
