#pragma once
#include "Model/FaceRestoreModelID.h"
#include "Platform/Cancellation.h"
#include "Platform/Imaging/Image.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Restoration/FaceDetection.h"
#include "Restoration/ModelRecipe.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A face-restoration pass over an image: find the faces, cut a padded crop around
// each, restore each crop with the chosen network and place it back on its crop
// rectangle. Blending into the photo is FaceCompositing.h.
//
// Detection runs on a copy no longer than 8192 pixels (downscaled()); with the
// image's extent (X0, Y0, W, H) and the copy's (x0, y0, w, h), sx = W / max(1, w),
// sy = H / max(1, h), and each face f becomes (X0 + (f.x − x0)·sx,
// Y0 + (f.y − y0)·sy, f.w·sx, f.h·sy) rounded outwards to whole pixels.
//
// The pass, for faces F in order (the given ones, else the detected ones):
//   - no faces: (no crops, 0, model not installed), nothing loaded;
//   - the restorer is loaded afresh (never cached); none: (no crops, n, true);
//   - per face: cancellation checked; F grown by 35 % of its width left and right
//     and of its height below and above; clipped to the extent, rounded outwards,
//     clipped to the rounded extent: crop rectangle C; C of 16 pixels or less on
//     a side is skipped; else the crop is restored (a face whose restore fails is
//     left out) and cancellation is checked again;
//   - result (crops, n, false): "model unavailable" means only that the restorer
//     did not load, so a loaded model whose faces were all too small is not
//     reported as missing.
// Cancellation ends the pass with the cancelled error and drops the crops made so
// far. Detection errors are returned. Runs on the calling thread (a worker), faces
// strictly one after another.
namespace quill {

inline constexpr double kFaceDetectionMaxSide = 8192;
inline constexpr double kFaceCropPadding = 0.35;
inline constexpr double kFaceCropMinimumSide = 16;

struct RestoredFaceCrop {
    Image crop;  // placed in the source image's coordinates, cropped to rect
    Rect rect;   // whole pixels, inside the source image's extent
};

struct FaceRestorePass {
    std::vector<RestoredFaceCrop> crops;
    int faceCount = 0;
    bool modelUnavailable = false;
};

class FaceRestoreService {
public:
    // Restores one crop, returning it over the same rectangle.
    using CropRestorer = std::function<std::expected<Image, ModelRunError>(const Image& crop)>;
    // Loads the network for a pass; nothing when it is not installed or does not load.
    using RestorerLoader = std::function<std::optional<CropRestorer>(FaceRestoreModelID)>;

    // `loader` defaults to loadRestorer().
    FaceRestoreService(std::shared_ptr<const FaceDetecting> detector, FaceRestoreModelID modelID,
                       RestorerLoader loader = {});

    FaceRestoreModelID modelID() const { return modelID_; }
    bool isModelAvailable() const;

    std::expected<std::vector<Rect>, FaceDetectionError> detectFaces(const Image& image) const;

    std::expected<FaceRestorePass, FaceDetectionError> restoreFaces(const Image& image,
                                                                    const std::optional<std::vector<Rect>>& faces,
                                                                    const CancellationToken& cancellation = {}) const;

    // The crop rectangle of a face in an image of that extent (may be too small to use).
    static Rect cropRect(const Rect& face, const Rect& extent);

    // The model's file compiled and loaded (compute units cpuAndGPU, cpuOnly,
    // cpuAndNeuralEngine in turn), with its feature names; nothing on any failure.
    static std::optional<CropRestorer> loadRestorer(FaceRestoreModelID model, const ModelSessionLoader& sessionLoader = {});

private:
    std::shared_ptr<const FaceDetecting> detector_;
    FaceRestoreModelID modelID_;
    RestorerLoader loader_;
};

}  // namespace quill
