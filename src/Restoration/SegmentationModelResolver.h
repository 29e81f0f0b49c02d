#pragma once
#include "Restoration/ModelRecipe.h"
#include "Restoration/ModelWithFeatures.h"

#include <expected>
#include <memory>
#include <string>

// The loaded segmentation models: the subject (foreground) model behind subject
// segmentation and background removal, and the person model behind the lens
// blur's subject protection. Neither ships with the application; without an
// installed model the services that need it report that segmentation is
// unavailable.
//
// Contract (docs/models.md): "SubjectSegmentation.onnx" / "PersonSegmentation.onnx"
// in the resources or the downloaded-models folder. Input: the first input listed,
// an RGB image 1 × 3 × H × W in 0...1 (the manifest may say otherwise), of a fixed
// size or flexible. Output: the first output whose lower-cased name contains "mask",
// else the first listed; one channel (H × W, 1 × H × W, N × 1 × H × W or N × H × W × 1),
// float32, the foreground probability 0...1 (0...255 is detected), of any size: it
// is stretched onto the image.
//
// Working size (inputSize): a fixed input's own size; a flexible one's manifest
// size when given; else the image's own size reduced (aspect kept) to a longer
// side of at most kMaximumFlexibleSide, never below 2 pixels a side.
//
// Threads: one resolver per kind serves the process, loaded on first use under its
// cache slot's lock (concurrent first callers wait for one load; failures cache
// nothing). releaseCachedModels() empties both slots (memory pressure); callers
// holding a resolver keep it alive.
namespace quill {

enum class SegmentationModelKind { subject, person };

struct SegmentationLoadFailure {
    bool unavailable = true;  // no model file; otherwise a file was found but could not be loaded
    QString message;
};

class SegmentationModelResolver : public ModelWithFeatures {
public:
    using Pointer = std::shared_ptr<const SegmentationModelResolver>;

    static constexpr int kMaximumFlexibleSide = 1024;

    SegmentationModelResolver(std::shared_ptr<const MLModel> model, std::string inputName, std::string outputName);

    static ModelRecipe recipe(SegmentationModelKind kind);
    static bool isModelAvailable(SegmentationModelKind kind);
    // True when the subject model found is the person model itself (the same bytes):
    // scripts/fetch-models installs the person model as the subject model unless a
    // general one is chosen, and then a subject that is not a person is not found.
    // Reads both files (under a megabyte each for that pair; larger files differ in size first).
    static bool isSubjectModelPeopleOnly();
    static std::expected<Pointer, SegmentationLoadFailure> shared(SegmentationModelKind kind);
    static void releaseCachedModels();

    // The picture size the model is fed for an image of width × height.
    struct Size {
        int width = 0, height = 0;
        bool operator==(const Size&) const = default;
    };
    Size inputSize(int imageWidth, int imageHeight) const;
};

}  // namespace quill
