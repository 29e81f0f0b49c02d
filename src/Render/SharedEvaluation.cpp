/*
 * Forwards to the kernel layer's sharedPlane, adding no step of its own.
 */
#include "Render/SharedEvaluation.h"

#include "Platform/Imaging/Kernel.h"

namespace quill {

Image sharedEvaluation(const Image& image) { return sharedPlane(image); }

}  // namespace quill
