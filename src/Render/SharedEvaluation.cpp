#include "Render/SharedEvaluation.h"

#include "Platform/Imaging/Kernel.h"
#include "Platform/Imaging/Parallel.h"

#include <cstring>

namespace quill {

Image sharedEvaluation(const Image& image) {
    if (image.isEmpty() || image.extent().isInfinite()) return image;
    AreaKernel kernel;
    kernel.regionOfInterest = [](int, const Rect& output) { return output; };
    kernel.compute = [](std::span<const FloatPlane> inputs, const FloatPlane& out) {
        const FloatPlane& in = inputs[0];
        const std::size_t bytes = std::size_t(out.floatsPerRow()) * sizeof(float);
        imaging::parallelFor(out.height, 32, [&](std::int64_t r0, std::int64_t r1) {
            for (std::int64_t r = r0; r < r1; ++r) {
                const std::int64_t y = out.y + out.height - 1 - r;
                std::memcpy(out.rowFromTop(int(r)), in.row(y) + (out.x - in.x) * 4, bytes);
            }
        });
    };
    return areaKernel({image}, image.extent(), std::move(kernel));
}

}  // namespace quill
