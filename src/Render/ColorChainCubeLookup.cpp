#include "Render/ColorChainCube.h"

#include "Platform/Imaging/BytePlanes.h"
#include "Render/ColorChainCubeGroups.h"
#include "Render/ColorChainCubeGroups16.h"
#include "Render/ColorChainCubeLattice.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

// Serving pixels from the lattice (ColorChainCube.h): apply() and byteRows() send each
// pixel to the lattice, to a refined cell, or to the chain, whose results each thread
// keeps for the colours it ran lately.
namespace quill {

using namespace chaincube;

namespace {

// A pixel inside the domain whose lattice cell (`points` per axis, `scale` cells over
// 0…1) is the refined cell `fine`: the tetrahedral interpolation of the finer lattice
// into px (linear, alpha untouched), or false when the part holding it is marked
// (`partsServed(fine, bit)`: the bit of the part when the finer lattice serves it). The
// one-pixel path of processors without AVX2.
template <class Served>
bool fineValue(const ColorChainCube::Refined& fine, int points, float scale, float* px, const Served& partsServed) {
    const __m128 root = _mm_sqrt_ps(_mm_setr_ps(px[0], px[1], px[2], 0));
    Vec4 u;
    std::memcpy(&u, &root, sizeof u);
    u *= scale;
    constexpr int parts = ColorChainCube::Refined::kParts, m = ColorChainCube::kFine;
    float f[3];
    for (int k = 0; k < 3; ++k) f[k] = (u[k] - float(std::min(int(u[k]), points - 2))) * parts;
    const int jx = std::min(int(f[0]), parts - 1), jy = std::min(int(f[1]), parts - 1),
              jz = std::min(int(f[2]), parts - 1);
    if (!partsServed(fine, std::uint64_t(1) << ((jz * parts + jy) * parts + jx))) return false;
    constexpr std::ptrdiff_t dx = kStride, dy = m * kStride, dz = m * m * kStride;
    const Vec4 out = interpolate(fine.entries.data() + jz * dz + jy * dy + jx * dx, dx, dy, dz, f[0] - float(jx),
                                 f[1] - float(jy), f[2] - float(jz));
    px[0] = fromPerceptual(out[0]), px[1] = fromPerceptual(out[1]), px[2] = fromPerceptual(out[2]);
    return true;
}

// A hash of a colour's four floats, in its upper bits.
inline std::uint64_t colourHash(const std::uint64_t* word) {
    return ((word[0] * 0x9E3779B97F4A7C15ull) ^ (word[1] * 0xC2B2AE3D27D4EB4Full)) * 0xD6E8FEB86659FD93ull;
}

// The chain's result for a colour the lattice does not serve, kept on a thread in a table
// of kKeptResults by a hash of the colour: the lattice it belongs to (ColorChainCube::id_,
// never reused; 0 for none, as a thread's table starts), the colour's four floats and
// the result's.
struct KeptResult {
    std::uint64_t lattice;
    std::uint64_t colour[2];
    float result[4];
};
constexpr int kKeptResultBits = 10;
constexpr std::size_t kKeptResults = std::size_t(1) << kKeptResultBits;

// The distinct colours (four floats compared bit for bit) of the pixels `which` of
// `rgba`, in the order they first appear, into `colours` (four floats each); `colourOf`
// gets each pixel's index there. Returns how many there are.
int distinctColours(const float* rgba, const std::vector<int>& which, std::vector<float>& colours,
                    std::vector<int>& colourOf) {
    // Open addressing over a table at least twice the pixels: a colour's index, −1 for none.
    thread_local std::vector<int> table;
    std::size_t size = 64;
    while (size < 2 * which.size()) size *= 2;
    const int shift = 64 - std::countr_zero(size);
    table.assign(size, -1);
    colours.resize(which.size() * 4);
    colourOf.resize(which.size());
    int* const entry = table.data();
    float* const kept = colours.data();
    int* const of = colourOf.data();
    auto sameAs = [kept](int colour, const std::uint64_t* word) {
        std::uint64_t other[2];
        std::memcpy(other, kept + 4 * std::size_t(colour), sizeof other);
        return ((other[0] ^ word[0]) | (other[1] ^ word[1])) == 0;
    };
    int distinct = 0;
    for (std::size_t k = 0; k < which.size(); ++k) {
        std::uint64_t word[2];
        std::memcpy(word, rgba + 4 * std::size_t(which[k]), sizeof word);
        // Runs of one colour are common: the one before first.
        if (k > 0 && sameAs(of[k - 1], word)) {
            of[k] = of[k - 1];
            continue;
        }
        std::size_t at = std::size_t(colourHash(word) >> shift);
        while (entry[at] >= 0 && !sameAs(entry[at], word)) at = (at + 1) & (size - 1);
        if (entry[at] < 0) {
            entry[at] = distinct;
            std::memcpy(kept + 4 * std::size_t(distinct++), word, sizeof word);
        }
        of[k] = entry[at];
    }
    return distinct;
}

}  // namespace

inline const ColorChainCube::Refined* ColorChainCube::refinedCell(int cell, Ahead* ahead) const {
    const std::int32_t slot = slot_[std::size_t(cell)];
    if (const Refined* r = refined_[std::size_t(slot)].load(std::memory_order_acquire)) return r;
    if (slot >= kMaxRefinedCells) return nullptr;
    const int cells = points_ - 1;
    return refined(cell % cells, cell / cells % cells, cell / (cells * cells), slot, ahead);
}

void ColorChainCube::apply(float* rgba, int count) const {
    thread_local std::vector<int> outside;
    outside.clear();
    const int n = points_, cells = n - 1;
    const float scale = float(n_ - 1), top = top_;
    const std::ptrdiff_t dx = kStride, dy = std::ptrdiff_t(n) * kStride, dz = std::ptrdiff_t(n) * n * kStride;
    const float* base = entries_.data();
    const unsigned char* inexact = inexact_.data();
    // The marked cell the last pixels fell in and its finer lattice (neighbouring
    // pixels mostly share a cell).
    std::size_t lastCell = SIZE_MAX;
    const Refined* lastFine = nullptr;
    Ahead ahead{rgba, count};
    auto partsServed = [this](const Refined& fine, std::uint64_t wanted) { return servedParts(fine, wanted); };
    // Pixels [i0, i1) one at a time: the lattice, a refined cell or the chain.
    auto serve = [&](int i0, int i1) {
        float* p = rgba + std::size_t(i0) * 4;
        for (int i = i0; i < i1; ++i, p += 4) {
            const float r = p[0], g = p[1], b = p[2];
            if (!(r >= 0 && r <= top && g >= 0 && g <= top && b >= 0 && b <= top)) {
                outside.push_back(i);
                continue;
            }
            const __m128 root = _mm_sqrt_ps(_mm_setr_ps(r, g, b, 0));
            Vec4 u;
            std::memcpy(&u, &root, sizeof u);
            u *= scale;
            const int ix = std::min(int(u[0]), n - 2), iy = std::min(int(u[1]), n - 2), iz = std::min(int(u[2]), n - 2);
            const float fx = u[0] - float(ix), fy = u[1] - float(iy), fz = u[2] - float(iz);
            const std::size_t cell =
                (std::size_t(iz) * std::size_t(cells) + std::size_t(iy)) * std::size_t(cells) + std::size_t(ix);
            if (inexact[cell]) {
                // The cell's finer lattice, when the part holding the pixel passed.
                if (cell != lastCell) ahead.from = i, lastFine = refined(ix, iy, iz, slot_[cell], &ahead), lastCell = cell;
                const Refined* fine = lastFine;
                if (!fine) {
                    outside.push_back(i);
                    continue;
                }
                if (!fineValue(*fine, n, scale, p, partsServed)) {
                    outside.push_back(i);
                    continue;
                }
                continue;
            }
            const Vec4 out = interpolate(base + iz * dz + iy * dy + ix * dx, dx, dy, dz, fx, fy, fz);
            p[0] = fromPerceptual(out[0]), p[1] = fromPerceptual(out[1]), p[2] = fromPerceptual(out[2]);
        }
    };
    if (hasGroupLookup()) {
        // Sixteen or eight at a time; the last few pixels padded to a whole group with
        // copies of the last one, so that every pixel takes the same steps wherever it
        // lies in the row.
        auto refine = [this, &ahead](int cell, int at) {
            ahead.from = at;
            return refinedCell(cell, &ahead);
        };
        const LatticeView view{base, inexact, n, scale, top, slot_.data(), refined_.get(), partMarks_.get()};
        auto grouped = [&](int width, auto lookupGroupsOf) {
            const int groups = count / width, tail = count - groups * width;
            lookupGroupsOf(view, rgba, groups, outside, refine, partsServed);
            if (tail == 0) return;
            float* rest = rgba + std::size_t(groups) * std::size_t(width) * 4;
            alignas(64) float padded[64];
            for (int i = 0; i < width; ++i) std::memcpy(padded + 4 * i, rest + 4 * std::min(i, tail - 1), 4 * sizeof(float));
            const std::size_t before = outside.size();
            ahead.taken = true;  // the padded copy's positions are not the row's
            lookupGroupsOf(view, padded, 1, outside, refine, partsServed);
            keepTailPixels(outside, before, tail, groups * width);
            std::memcpy(rest, padded, std::size_t(tail) * 4 * sizeof(float));
        };
        if (hasWideGroupLookup())
            grouped(16, [](auto&&... args) { lookupGroups16(args...); });
        else
            grouped(8, [](auto&&... args) { lookupGroups(args...); });
    } else {
        serve(0, count);
    }
    runChain(rgba, outside);
}

void ColorChainCube::runChain(float* rgba, std::vector<int>& pixels) const {
    if (pixels.empty()) return;
    thread_local std::vector<int> colourOf;
    thread_local std::vector<float> exact;
    // The pixels the lattice does not serve take the chain's result for their colour (its
    // four floats, bit for bit) where this thread kept it lately; the others are gathered
    // and run through the chain itself, each colour once. The chain gives a colour the
    // same values wherever it lies in a run, and a photo's unserved pixels repeat few
    // colours, within a row and row after row.
    thread_local std::array<KeptResult, kKeptResults> kept;
    int* const listed = pixels.data();
    std::size_t unknown = 0;
    for (std::size_t k = 0, all = pixels.size(); k < all; ++k) {
        float* px = rgba + 4 * std::size_t(listed[k]);
        std::uint64_t word[2];
        std::memcpy(word, px, sizeof word);
        const KeptResult& known = kept[colourHash(word) >> (64 - kKeptResultBits)];
        if (known.lattice == id_ && known.colour[0] == word[0] && known.colour[1] == word[1]) {
            std::memcpy(px, known.result, sizeof known.result);
            continue;
        }
        listed[unknown++] = listed[k];
    }
    pixels.resize(unknown);
    if (pixels.empty()) return;
    const int distinct = distinctColours(rgba, pixels, exact, colourOf);
    thread_local std::vector<float> asked;
    asked.assign(exact.begin(), exact.begin() + 4 * std::ptrdiff_t(distinct));
    chain_(exact.data(), distinct, 0, 0);
    for (int c = 0; c < distinct; ++c) {
        KeptResult entry{id_, {}, {}};
        std::memcpy(entry.colour, asked.data() + 4 * std::size_t(c), sizeof entry.colour);
        std::memcpy(entry.result, exact.data() + 4 * std::size_t(c), sizeof entry.result);
        kept[colourHash(entry.colour) >> (64 - kKeptResultBits)] = entry;
    }
    const int* const pixel = pixels.data();
    const int* const colour = colourOf.data();
    const float* const done = exact.data();
    for (std::size_t k = 0, unserved = pixels.size(); k < unserved; ++k)
        std::memcpy(rgba + 4 * std::size_t(pixel[k]), done + 4 * std::size_t(colour[k]), 4 * sizeof(float));
}

struct ColorChainCube::ByteCodes {
    alignas(64) float coordinate[3][256];  // per channel: √linear · (N − 1), NaN outside 0…domainTop()
    float linear[3][256];                  // per channel: the head's value
    // Where the three channels' coordinates are the same (no channel has a gain of its
    // own) and the processor has AVX-512 VBMI: byte k of each coordinate in plane k.
    bool shared = false;
    alignas(64) std::uint8_t plane[4][256];
};

ColorByteRows ColorChainCube::byteRows(const ColorByteHead& head) const {
    if (!hasWideGroupLookup()) return {};
    auto codes = std::make_shared<ByteCodes>();
    const float scale = float(n_ - 1);
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            const float linear = head.linear[c][v];
            codes->linear[c][v] = linear;
            // As the sixteen-pixel lookup computes them from the float (a NaN outside).
            codes->coordinate[c][v] = linear >= 0 && linear <= top_ ? std::sqrt(linear) * scale : NAN;
        }
    codes->shared = imaging::hasBytePlanes() &&
                    std::memcmp(codes->coordinate[0], codes->coordinate[1], sizeof codes->coordinate[0]) == 0 &&
                    std::memcmp(codes->coordinate[0], codes->coordinate[2], sizeof codes->coordinate[0]) == 0;
    for (int v = 0; codes->shared && v < 256; ++v) {
        const auto bits = std::bit_cast<std::uint32_t>(codes->coordinate[0][v]);
        for (int k = 0; k < 4; ++k) codes->plane[k][v] = std::uint8_t(bits >> (8 * k));
    }
    return [this, codes](const std::uint8_t* rgba8, int count, float* rgba) {
        return applyBytes(*codes, rgba8, count, rgba);
    };
}

int ColorChainCube::applyBytes(const ByteCodes& codes, const std::uint8_t* rgba8, int count, float* rgba) const {
    thread_local std::vector<int> outside;
    outside.clear();
    const int n = points_;
    const LatticeView view{entries_.data(), inexact_.data(), n, float(n_ - 1), top_, slot_.data(), refined_.get(),
                           partMarks_.get()};
    auto refine = [this](int cell, int) { return refinedCell(cell); };
    auto partsServed = [this](const Refined& fine, std::uint64_t wanted) { return servedParts(fine, wanted); };
    // Sixteen at a time, in chunks whose alpha is checked just before their lookup,
    // while the next chunk's bytes are fetched; up to the first group holding a pixel
    // that is not opaque.
    constexpr int kChunk = 16;  // groups: 1 KB of bytes
    // Each channel from its own table, or all three from the shared one's byte planes.
    auto lookupBytes = [&](float* out, const std::uint8_t* bytes, int groups) {
        if (!codes.shared)
            return lookupGroups16(view, out, groups, outside, refine, partsServed, ByteFront{codes.coordinate, bytes});
        alignas(64) float coordinates[kChunk * 48];
        sharedCoordinates(codes.plane, bytes, groups, coordinates);
        lookupGroups16(view, out, groups, outside, refine, partsServed, FoundFront{coordinates});
    };
    const int groups = count / 16;
    int done = 0;  // groups served
    while (done < groups) {
        const int wanted = std::min(kChunk, groups - done);
        const std::uint8_t* bytes = rgba8 + std::size_t(done) * 64;
        for (int line = 0; line < kChunk; ++line)
            _mm_prefetch(reinterpret_cast<const char*>(bytes) + 64 * (kChunk + line), _MM_HINT_T0);
        const int opaque = opaqueGroups16(bytes, wanted);
        const std::size_t before = outside.size();
        lookupBytes(rgba + std::size_t(done) * 64, bytes, opaque);
        for (std::size_t k = before; k < outside.size(); ++k) outside[k] += done * 16;
        done += opaque;
        if (opaque < wanted) break;
    }
    int served = done * 16;
    // The last few pixels, when all of them are opaque, padded with copies of the last
    // one as apply() pads them.
    const int tail = count - groups * 16;
    const std::uint8_t* rest = rgba8 + std::size_t(groups) * 64;
    bool opaqueTail = done == groups && tail > 0;
    for (int i = 0; i < tail && opaqueTail; ++i) opaqueTail = rest[4 * i + 3] == 255;
    if (opaqueTail) {
        alignas(64) std::uint8_t paddedBytes[64];
        alignas(64) float padded[64];
        for (int i = 0; i < 16; ++i) std::memcpy(paddedBytes + 4 * i, rest + 4 * std::min(i, tail - 1), 4);
        const std::size_t before = outside.size();
        lookupBytes(padded, paddedBytes, 1);
        keepTailPixels(outside, before, tail, groups * 16);
        std::memcpy(rgba + std::size_t(groups) * 64, padded, std::size_t(tail) * 4 * sizeof(float));
        served = count;
    }
    // The pixels not served: the head's values, then the chain.
    for (const int i : outside) {
        const std::uint8_t* code = rgba8 + 4 * std::size_t(i);
        float* px = rgba + 4 * std::size_t(i);
        px[0] = codes.linear[0][code[0]], px[1] = codes.linear[1][code[1]], px[2] = codes.linear[2][code[2]], px[3] = 1;
    }
    runChain(rgba, outside);
    return served;
}

}  // namespace quill
