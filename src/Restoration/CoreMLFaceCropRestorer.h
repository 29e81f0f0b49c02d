#pragma once
#include "Platform/Imaging/Image.h"
#include "Restoration/CoreMLImageBridge.h"
#include "Restoration/ModelFeatureNames.h"
#include "Restoration/ModelWithFeatures.h"

#include <expected>
#include <memory>
#include <string>

// One loaded face-restoration network, owned by one restore pass.
//
// restore(): the crop (extent E) is stretched to 512 × 512 (aspect not kept;
// a crop of 1 pixel or less on a side goes in as it is), rendered to 8-bit RGB,
// fed as `inputName`; the output `outputName` (any size, values taken as 0…1) is
// stretched back onto E. Failures: the crop cannot be rendered or the output is
// missing or not an image: pixelBufferFailed; the runtime fails: predictionFailed
// (the runtime's message is dropped).
//
// Threads: one pass uses its restorer from one thread at a time.
namespace quill {

inline constexpr int kFaceModelSide = 512;

// The model's first input and output names in ascending order ("image" and
// "output" when it declares none).
ModelFeatureNames faceRestoreFeatureNames(const MLModelDescription& description);

class CoreMLFaceCropRestorer : public ModelWithFeatures {
public:
    CoreMLFaceCropRestorer(std::shared_ptr<const MLModel> model, std::string inputName, std::string outputName);

    std::expected<Image, ModelRunError> restore(const Image& crop) const;

    static constexpr double modelSize = kFaceModelSide;
};

}  // namespace quill
