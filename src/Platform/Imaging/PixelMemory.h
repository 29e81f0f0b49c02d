#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quill::imaging {

// Uninitialised memory for pixels; null when the system has none to give. Large
// blocks are backed by huge pages where the system allows it: a fresh 6000×4000
// float image otherwise costs about a hundred thousand page faults on first touch,
// which takes longer than the filter that fills it.
std::shared_ptr<std::uint8_t[]> allocatePixelBytes(std::size_t bytes);
std::shared_ptr<float[]> allocatePixelFloats(std::size_t count);

}  // namespace quill::imaging
