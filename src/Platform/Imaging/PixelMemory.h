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

// Keeps the planes that renders release (and their 8-bit outputs, Bitmap::allocateRecycled)
// and hands them to the next plane of a similar size, so that fresh memory is faulted in
// (and zeroed by the system) once rather than for every strip and every render. At most
// `keepBytes` of released blocks are kept (the oldest go first; the default holds the
// planes of a 24 MP export render and its output), and blocks unused for `idleSeconds` go back to the system at
// the next take. Blocks go back when the recycler is destroyed (or, for a block still
// in use then, when that block is released). Thread-safe.
class PlaneRecycler : public std::enable_shared_from_this<PlaneRecycler> {
public:
    explicit PlaneRecycler(std::size_t keepBytes = std::size_t(512) << 20, double idleSeconds = 10);
    ~PlaneRecycler();
    // The recycler of all renders in the process.
    static const std::shared_ptr<PlaneRecycler>& shared();
    // A block of at least `floats` floats: a free one not more than twice that size,
    // else fresh memory; with `anyLarger`, a free block of any larger size before fresh
    // memory (for the short last strip of a large render, whose small planes would
    // otherwise come fresh beside the free blocks of the strips before it). Null when
    // the system has no memory to give. A fresh block holds max(floats, reserve) floats:
    // room for a later, slightly larger request, whose pages cost no memory until written.
    std::shared_ptr<float[]> take(std::size_t floats, bool anyLarger = false, std::size_t reserve = 0);

private:
    struct Block {
        std::size_t capacity;
        float* data;
        std::int64_t releasedAt = 0;  // steady clock, nanoseconds
    };
    void give(Block block);
    std::size_t keepBytes_;
    std::int64_t idleNanoseconds_;
    mutable std::mutex mutex_;
    std::vector<Block> free_;  // oldest first
    std::size_t freeBytes_ = 0;
};

}  // namespace quill::imaging
