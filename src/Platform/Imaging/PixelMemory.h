#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quill::imaging {

// Uninitialised memory for pixels; null when the system has none to give. Large
// blocks are backed by huge pages where the system allows it: a fresh 6000×4000
// float image otherwise costs about a hundred thousand page faults on first touch,
// which takes longer than the filter that fills it.
std::shared_ptr<std::uint8_t[]> allocatePixelBytes(std::size_t bytes);
std::shared_ptr<float[]> allocatePixelFloats(std::size_t count);

// Keeps the planes that one render's strips release and hands them to the next strip,
// so that fresh memory is faulted in once per render instead of once per strip. Blocks
// go back to the system when the recycler is destroyed (or, for a block still in use
// then, when that block is released).
class PlaneRecycler : public std::enable_shared_from_this<PlaneRecycler> {
public:
    ~PlaneRecycler();
    // Null when the system has no memory to give.
    std::shared_ptr<float[]> take(std::size_t floats);

private:
    struct Block {
        std::size_t capacity;
        float* data;
    };
    void give(Block block);
    std::mutex mutex_;
    std::vector<Block> free_;
};

}  // namespace quill::imaging
