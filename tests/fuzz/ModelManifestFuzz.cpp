// Model manifests: any bytes parse or are refused as a whole, and a manifest that
// parses is applied to a model's description or refused.
#include "FuzzSupport.h"

#include "Platform/ML/MLModelManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    fuzz::prepare();
    const auto manifest = MLModelManifest::parse(fuzz::bytes(data, size));
    if (!manifest) return 0;
    MLFeatureDescription image;
    image.name = "image";
    image.shape = {1, 3, -1, -1};
    MLFeatureDescription output;
    output.name = "output";
    output.shape = {1, 3, 512, 512};
    MLModelDescription description;
    description.inputs.push_back(image);
    description.outputs.push_back(output);
    const auto applied = applyManifest(description, *manifest);
    if (!applied) return 0;
    for (const auto& feature : applied->inputs) {
        if (!feature.imageConstraint) continue;
        fuzz::require(feature.imageConstraint->pixelsWide >= 0 && feature.imageConstraint->pixelsHigh >= 0,
                      "image sizes are not negative");
    }
    return 0;
}
