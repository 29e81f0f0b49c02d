#include "Platform/Imaging/PixelMemory.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace quill::imaging {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

void* allocate(std::size_t bytes) {
    if (bytes < 2 * kHugePage) return std::malloc(bytes ? bytes : 1);
    void* p = nullptr;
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
    if (count > SIZE_MAX / sizeof(float)) return {};
    void* p = allocate(count * sizeof(float));
    if (!p) return {};
    return std::shared_ptr<float[]>(static_cast<float*>(p), [](float* q) { std::free(q); });
}

}  // namespace quill::imaging
