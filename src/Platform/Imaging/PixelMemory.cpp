/*
 * Hands out uninitialised pixel memory and recycles released planes. Blocks come from malloc or
 * posix_memalign, and both kinds end in std::free, so a deleter need not know which it holds. A
 * plane's last reference gives its block back to the recycler if that still lives; the free list
 * and its byte count change together under one mutex, with the actual freeing left until it is
 * unlocked.
 */
#include "Platform/Imaging/PixelMemory.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace quill::imaging {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

void* allocate(std::size_t bytes) {
    // Below 4 MiB plain malloc serves. Zero bytes ask for one, so that null means only failure.
    if (bytes < 2 * kHugePage) return std::malloc(bytes ? bytes : 1);
    void* p = nullptr;
    // Rounded up to whole huge pages: 5 MiB becomes 6 MiB.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (posix_memalign(&p, kHugePage, rounded) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(p, rounded, MADV_HUGEPAGE);  // advice only: failure leaves normal pages
#endif
    return p;
}

}  // namespace

std::shared_ptr<std::uint8_t[]> allocatePixelBytes(std::size_t bytes) {
    void* p = allocate(bytes);
    if (!p) return {};
    return std::shared_ptr<std::uint8_t[]>(static_cast<std::uint8_t*>(p), [](std::uint8_t* q) { std::free(q); });
}

std::shared_ptr<float[]> allocatePixelFloats(std::size_t count) {
    // Without this the product could wrap and yield a block far too small.
    if (count > SIZE_MAX / sizeof(float)) return {};
    void* p = allocate(count * sizeof(float));
    if (!p) return {};
    return std::shared_ptr<float[]>(static_cast<float*>(p), [](float* q) { std::free(q); });
}

namespace {

std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

PlaneRecycler::PlaneRecycler(std::size_t keepBytes, double idleSeconds)
    : keepBytes_(keepBytes), idleNanoseconds_(std::int64_t(idleSeconds * 1e9)) {}

PlaneRecycler::~PlaneRecycler() {
    for (const Block& b : free_) std::free(b.data);
}

const std::shared_ptr<PlaneRecycler>& PlaneRecycler::shared() {
    // Never destroyed: planes may be released while the process exits.
    static const auto* instance = new std::shared_ptr<PlaneRecycler>(std::make_shared<PlaneRecycler>());
    return *instance;
}

std::shared_ptr<float[]> PlaneRecycler::take(std::size_t floats, bool anyLarger, std::size_t reserve) {
    Block block{0, nullptr};
    std::vector<float*> stale;
    {
        std::lock_guard lock(mutex_);
        const std::int64_t now = nowNanoseconds();
        // Blocks lie in order of release, so the first one still fresh ends the search.
        while (!free_.empty() && now - free_.front().releasedAt > idleNanoseconds_) {
            stale.push_back(free_.front().data);
            freeBytes_ -= free_.front().capacity * sizeof(float);
            free_.erase(free_.begin());
        }
        // The smallest free block that is large enough and, unless any will do, not
        // much larger.
        auto best = free_.end();
        for (auto it = free_.begin(); it != free_.end(); ++it)
            if (it->capacity >= floats && (best == free_.end() || it->capacity < best->capacity)) best = it;
        // The best fit is the smallest, so if it is too large all others are too. For 100 floats a
        // capacity of 201 passes (201 / 2 is 100), 202 does not.
        if (best != free_.end() && best->capacity / 2 > floats && !anyLarger) best = free_.end();
        if (best != free_.end()) {
            block = *best;
            freeBytes_ -= block.capacity * sizeof(float);
            free_.erase(best);
        }
    }
    for (float* p : stale) std::free(p);
    if (!block.data) {
        const std::size_t capacity = std::max(floats, reserve);
        if (capacity > SIZE_MAX / sizeof(float)) return {};
        block = {capacity, static_cast<float*>(allocate(capacity * sizeof(float)))};
        if (!block.data) return {};
    }
    std::weak_ptr<PlaneRecycler> owner = weak_from_this();
    // The deleter keeps the block's full capacity, not the size asked for, and only a weak owner,
    // so planes in use do not keep the recycler alive.
    return std::shared_ptr<float[]>(block.data, [owner, block](float*) {
        if (auto recycler = owner.lock())
            recycler->give(block);
        else
            std::free(block.data);
    });
}

void PlaneRecycler::give(Block block) {
    std::vector<float*> dropped;
    {
        std::lock_guard lock(mutex_);
        // Read under the lock, so that times ascend along the list as take() expects.
        block.releasedAt = nowNanoseconds();
        free_.push_back(block);
        freeBytes_ += block.capacity * sizeof(float);
        // A block larger than the whole budget pushes out all older ones, then itself.
        while (freeBytes_ > keepBytes_) {
            dropped.push_back(free_.front().data);
            freeBytes_ -= free_.front().capacity * sizeof(float);
            free_.erase(free_.begin());
        }
    }
    for (float* p : dropped) std::free(p);
}

}  // namespace quill::imaging
