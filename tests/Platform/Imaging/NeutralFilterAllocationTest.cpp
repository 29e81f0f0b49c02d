// Neutral filters must hand back their input without building anything. Counting
// allocations on this thread is the only way to see "nothing was built", so this
// program replaces the global allocation functions with counting ones.
#include "ImagingTestSupport.h"

#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/Filters.h"

#include <cstdlib>
#include <new>

namespace {
// One counter per thread, so allocations on other threads do not disturb the count and no locking
// is needed.
thread_local long allocations = 0;

void* countedAlloc(std::size_t n) {
    // Counted before the attempt, so a failed allocation counts as well.
    ++allocations;
    // malloc(0) may return null, which the operators below would take for a failure, so an empty
    // request asks for one byte.
    return std::malloc(n ? n : 1);
}
}  // namespace

void* operator new(std::size_t n) {
    if (void* p = countedAlloc(n)) return p;
    // The ordinary forms must throw and never return null; the nothrow forms below report failure
    // by null.
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = countedAlloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
// Memory now comes from malloc, so every matching delete form has to go to free. The sized forms
// have no use for the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

using namespace quill;
using namespace quill::test;

TEST(NeutralFilters, ReturnTheSameImageWithoutAllocating) {
    const Image base = Image::fromBitmap(solidBitmap(8, 8, {10, 20, 30, 255}));
    const Image other = Image::fromBitmap(solidBitmap(8, 8, {1, 2, 3, 255}));
    std::vector<Image> results;
    // Reserved before counting starts; otherwise push_back would grow the vector and its
    // allocations would be counted as the filters' own.
    results.reserve(32);

    const long before = allocations;
    results.push_back(base.translated(0, 0));
    results.push_back(base.transformed(AffineTransform::identity()));
    results.push_back(base.cropped(Rect::infinite()));
    results.push_back(base.cropped({0, 0, 8, 8}));
    results.push_back(applyColorMatrix(base, ColorMatrix{}));
    results.push_back(filters::colorMatrix(base, ColorMatrix{}));
    results.push_back(filters::gaussianBlur(base, 0));
    // Either zero among the two parameters is enough to make the mask neutral.
    results.push_back(filters::unsharpMask(base, 2.5, 0));
    results.push_back(filters::unsharpMask(base, 0, 0.5));
    results.push_back(filters::dissolve(base, other, 0));
    results.push_back(filters::lanczosScale(base, 1, 1));
    // Read before the checks, which may allocate themselves.
    const long used = allocations - before;

    EXPECT_EQ(used, 0);
    for (const Image& r : results) EXPECT_TRUE(r.isSameAs(base));
    // At the other end the dissolve hands back its second image; this is checked for identity
    // only, outside the count.
    EXPECT_TRUE(filters::dissolve(base, other, 1).isSameAs(other));
}
