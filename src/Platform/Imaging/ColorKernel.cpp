#include "Platform/Imaging/ColorKernel.h"

#include "Platform/Imaging/BytePlanes.h"
#include "Platform/Imaging/EightPixels.h"
#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/SRGBCurve.h"
#include "Platform/Imaging/TargetClones.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

namespace quill {

using namespace imaging;

ColorMatrix ColorMatrix::then(const ColorMatrix& n) const {
    const std::array<float, 4>* rows[4] = {&r, &g, &b, &a};
    const std::array<float, 4>* nrows[4] = {&n.r, &n.g, &n.b, &n.a};
    ColorMatrix out;
    std::array<float, 4>* orows[4] = {&out.r, &out.g, &out.b, &out.a};
    for (int i = 0; i < 4; ++i) {
        float biasSum = n.bias[i];
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += (*nrows[i])[k] * (*rows[k])[j];
            (*orows[i])[j] = s;
            biasSum += (*nrows[i])[j] * bias[j];
        }
        out.bias[i] = biasSum;
    }
    return out;
}

bool ColorMatrix::isChannelScaling() const {
    const std::array<float, 4>* rows[4] = {&r, &g, &b, &a};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (i != j && (*rows[i])[j] != 0) return false;
    // +0 bias, added last, makes every zero result +0 whatever the signs of the zero
    // products before it, so the result is R[0]·r exactly, as from the r lane alone.
    return a[3] == 1 && std::all_of(bias.begin(), bias.end(), [](float v) { return v == 0 && !std::signbit(v); });
}

namespace {

struct Stage {
    bool isMatrix = false;
    ColorMatrix matrix;
    ColorRowFunction function;
    ColorEncoding encoding = ColorEncoding::linear;
    ColorChannels channels = ColorChannels::mixed;  // a function's
    ColorByteEntry byteEntry;                       // a linear function's, perhaps

    // Each colour channel's result depends on that channel alone, an opaque pixel stays
    // opaque (a matrix only while the values it sees are finite).
    bool separable() const { return isMatrix ? matrix.isChannelScaling() : channels == ColorChannels::separate; }
    // It has an entry for 8-bit input (the header's ENTRY).
    bool takesBytes() const { return !isMatrix && byteEntry && encoding == ColorEncoding::linear; }
};
using Stages = std::span<const Stage>;

// One pixel as a 4-lane vector: the matrix becomes four broadcast multiply-adds.
inline Lanes load(const float* p) { return loadLanes(p); }
inline void store(float* p, Lanes v) { storeLanes(p, v); }

// Two pixels as one 8-lane vector.
typedef float Pair __attribute__((vector_size(32)));

// Built also for processors with fused multiply-add, which does the matrix in four
// instructions per pixel. Pixels go two to a vector where they can: each lane takes
// the same operations in the same order as on its own, so the same bits.
__attribute__((QUILL_CLONES("arch=haswell", "default"))) void applyMatrix(const ColorMatrix& m, float* p, int count) {
    // Columns of the matrix: the contribution of r, g, b and a to every output channel.
    const Lanes cr = {m.r[0], m.g[0], m.b[0], m.a[0]}, cg = {m.r[1], m.g[1], m.b[1], m.a[1]};
    const Lanes cb = {m.r[2], m.g[2], m.b[2], m.a[2]}, ca = {m.r[3], m.g[3], m.b[3], m.a[3]};
    const Lanes bias = {m.bias[0], m.bias[1], m.bias[2], m.bias[3]};
    const Pair pr = {cr[0], cr[1], cr[2], cr[3], cr[0], cr[1], cr[2], cr[3]};
    const Pair pg = {cg[0], cg[1], cg[2], cg[3], cg[0], cg[1], cg[2], cg[3]};
    const Pair pb = {cb[0], cb[1], cb[2], cb[3], cb[0], cb[1], cb[2], cb[3]};
    const Pair pa = {ca[0], ca[1], ca[2], ca[3], ca[0], ca[1], ca[2], ca[3]};
    const Pair pbias = {bias[0], bias[1], bias[2], bias[3], bias[0], bias[1], bias[2], bias[3]};
    int i = 0;
    for (; i + 2 <= count; i += 2, p += 8) {
        Pair v;
        __builtin_memcpy(&v, p, sizeof v);
        const Pair x = __builtin_shufflevector(v, v, 0, 0, 0, 0, 4, 4, 4, 4);
        const Pair y = __builtin_shufflevector(v, v, 1, 1, 1, 1, 5, 5, 5, 5);
        const Pair z = __builtin_shufflevector(v, v, 2, 2, 2, 2, 6, 6, 6, 6);
        const Pair w = __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
        const Pair out = pr * x + pg * y + pb * z + pa * w + pbias;
        __builtin_memcpy(p, &out, sizeof out);
    }
    for (; i < count; ++i, p += 4) {
        const Lanes v = load(p);
        store(p, cr * v[0] + cg * v[1] + cb * v[2] + ca * v[3] + bias);
    }
}

// How many of the first `count` pixels, in whole groups of eight from the start, have
// alpha exactly 1 (the groups up to the first with another alpha).
QUILL_AVX2 int opaqueGroupsAvx2(const float* p, int count) {
    const __m256 one = _mm256_set1_ps(1.f);
    int i = 0;
    for (; i + 8 <= count; i += 8, p += 32) {
        const __m256 e01 = _mm256_cmp_ps(_mm256_loadu_ps(p), one, _CMP_EQ_OQ);
        const __m256 e23 = _mm256_cmp_ps(_mm256_loadu_ps(p + 8), one, _CMP_EQ_OQ);
        const __m256 e45 = _mm256_cmp_ps(_mm256_loadu_ps(p + 16), one, _CMP_EQ_OQ);
        const __m256 e67 = _mm256_cmp_ps(_mm256_loadu_ps(p + 24), one, _CMP_EQ_OQ);
        const __m256 all = _mm256_and_ps(_mm256_and_ps(e01, e23), _mm256_and_ps(e45, e67));
        if ((_mm256_movemask_ps(all) & 0x88) != 0x88) break;  // lanes 3 and 7: the alphas
    }
    return i;
}

// The pixels of `src` into `p` (the same place or another row) with the colour of each
// pixel that is not opaque scaled by `factor` of its alpha (opaque pixels as they are,
// as the scale would leave them); whole opaque groups of eight are recognised eight at
// a time where the processor has AVX2.
template <typename Factor>
inline void scaleTranslucent(const float* src, float* p, int count, Factor factor) {
    const bool avx2 = hasAvx2();
    int i = 0;
    while (i < count) {
        if (avx2) {
            const int opaque = opaqueGroupsAvx2(src + std::size_t(i) * 4, count - i);
            if (opaque > 0 && src != p)
                std::memcpy(p + std::size_t(i) * 4, src + std::size_t(i) * 4, std::size_t(opaque) * 4 * sizeof(float));
            i += opaque;
        }
        for (const int end = std::min(count, i + 8); i < end; ++i) {
            const float* from = src + std::size_t(i) * 4;
            float* to = p + std::size_t(i) * 4;
            const float a = from[3];
            if (a == 1) {  // opaque: nothing to change
                if (from != to) store(to, load(from));
                continue;
            }
            const float f = factor(a);
            const Lanes s = {f, f, f, 1};
            store(to, load(from) * s);
        }
    }
}

const auto kUnpremultiply = [](float a) { return a > 0 ? 1 / a : 0; };

void unpremultiply(float* p, int count) { scaleTranslucent(p, p, count, kUnpremultiply); }

// The same from `src` into `p`: the row read where its source holds it, so that it is
// not first copied and then rewritten in place.
void unpremultiply(const float* src, float* p, int count) { scaleTranslucent(src, p, count, kUnpremultiply); }

void premultiply(float* p, int count) {
    scaleTranslucent(p, p, count, [](float a) { return a; });
}

// By table rather than the exact curve: a run converts every pixel on the way in and
// out, and the table stays within 2e-7 of the exact values, below anything a render shows.
void toSRGB(float* p, int count) {
    const SRGBCurve& curve = SRGBCurve::shared();
    for (int i = 0; i < count; ++i, p += 4) {
        p[0] = curve.encode(p[0]);
        p[1] = curve.encode(p[1]);
        p[2] = curve.encode(p[2]);
    }
}

void toLinear(float* p, int count) {
    const SRGBCurve& curve = SRGBCurve::shared();
    for (int i = 0; i < count; ++i, p += 4) {
        p[0] = curve.decode(p[0]);
        p[1] = curve.decode(p[1]);
        p[2] = curve.decode(p[2]);
    }
}

// One stage on colour in the `current` encoding, which becomes the stage's own.
void runStage(const Stage& s, ColorEncoding& current, float* p, int n, std::int64_t x0, std::int64_t y) {
    if (s.encoding != current) {
        if (s.encoding == ColorEncoding::sRGB)
            toSRGB(p, n);
        else
            toLinear(p, n);
        current = s.encoding;
    }
    if (s.isMatrix)
        applyMatrix(s.matrix, p, n);
    else
        s.function(p, n, x0, y);
}

// The stages on straight linear colour, linear again at the end.
void runStages(Stages stages, float* p, int n, std::int64_t x0, std::int64_t y) {
    ColorEncoding current = ColorEncoding::linear;
    for (const Stage& s : stages) runStage(s, current, p, n, x0, y);
    if (current != ColorEncoding::linear) toLinear(p, n);
}

// The decode of opaque 8-bit pixels and the separable head of a run (its first `head`
// stages) as one table per channel: the header's TABLES. Each entry is a whole pixel
// with the channel's value in its own lane and zero bits in the others (alpha 1 in the
// blue table's), so that a pixel is the bitwise or of its three entries.
typedef std::int32_t LaneBits __attribute__((vector_size(16)));
struct ByteTables {
    std::size_t head = 0;
    LaneBits channel[3][256];
    // Where the three channels' values are the same for every code (no channel has a
    // step of its own) and the processor has AVX-512 VBMI: byte k of each code's value
    // in plane k, from which sixteen opaque pixels are looked up at once.
    bool shared = false;
    alignas(64) std::uint8_t plane[4][256];
};

// `groups` groups of sixteen opaque 8-bit pixels through shared tables (ByteTables::
// plane) into straight linear RGBA, alpha 1: the same floats as the tables' entries
// (BytePlanes.h).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void sharedTablePixels(const std::uint8_t (*plane)[256],
                                                                             const std::uint8_t* src, float* out,
                                                                             int groups) {
    // Pixel 4q + L, channel j, is code 16L + 4q + j of the lookup's order.
    static const auto kOrder = [] {
        std::array<std::uint8_t, 64> order{};
        for (int L = 0; L < 4; ++L)
            for (int q = 0; q < 4; ++q)
                for (int j = 0; j < 4; ++j) order[std::size_t(16 * L + 4 * q + j)] = std::uint8_t(16 * q + 4 * L + j);
        return order;
    }();
    const __m512i order = _mm512_loadu_si512(kOrder.data());
    const __m512 one = _mm512_set1_ps(1.f);
    for (int group = 0; group < groups; ++group, src += 64, out += 64) {
        __m512i pixels[4];
        planeEntries(plane, order, src, pixels);
        for (int q = 0; q < 4; ++q)
            _mm512_storeu_ps(out + 16 * q, _mm512_mask_blend_ps(0x8888, _mm512_castsi512_ps(pixels[q]), one));
    }
}

// The tables for `stages` read from 8-bit pixels; nothing when the run has no
// separable head (nor a first stage that takes bytes, for which the decode alone is
// a head) or its head is not exact on them.
std::optional<ByteTables> makeByteTables(Stages stages) {
    // The separable stages from the start, ending in linear values (where runStages
    // leaves them): not in sRGB when the next stage wants sRGB too, which would have
    // them converted there and back.
    std::size_t head = 0;
    while (head < stages.size() && stages[head].separable()) ++head;
    while (head > 0 && head < stages.size() && stages[head - 1].encoding == ColorEncoding::sRGB &&
           stages[head].encoding == ColorEncoding::sRGB)
        --head;
    if (head == 0 && !(stages.size() > 0 && stages[0].takesBytes())) return std::nullopt;
    constexpr int kCodes = 256;
    std::uint8_t bytes[kCodes * 4];
    for (int v = 0; v < kCodes; ++v) {
        bytes[4 * v] = bytes[4 * v + 1] = bytes[4 * v + 2] = std::uint8_t(v);
        bytes[4 * v + 3] = 255;
    }
    float grey[kCodes * 4];
    decodeSRGB8Pixels(bytes, grey, kCodes);
    unpremultiply(grey, kCodes);  // opaque: as they are, but the same steps as a row
    runStages(stages.first(head), grey, kCodes, 0, 0);
    ByteTables tables;
    tables.head = head;
    tables.shared = hasBytePlanes();
    for (int v = 0; v < kCodes; ++v) {
        // Alpha is 1 but where a scaling saw a value that is not finite (its zero
        // coefficients times that value are not zero, so a channel's result would
        // depend on the others): then the usual way.
        if (grey[4 * v + 3] != 1) return std::nullopt;
        for (int c = 0; c < 3; ++c) {
            float entry[4] = {0, 0, 0, c == 2 ? 1.f : 0};
            entry[c] = grey[4 * v + c];
            std::memcpy(&tables.channel[c][v], entry, sizeof entry);
        }
        const auto bits = std::bit_cast<std::array<std::uint32_t, 4>>(std::array<float, 4>{
            grey[4 * v], grey[4 * v + 1], grey[4 * v + 2], grey[4 * v + 3]});
        tables.shared = tables.shared && bits[0] == bits[1] && bits[1] == bits[2];
        for (int k = 0; k < 4; ++k) tables.plane[k][v] = std::uint8_t(bits[0] >> (8 * k));
    }
    return tables;
}

// Whether the kOpaqueGroup 8-bit pixels at `src` all have alpha 255.
constexpr int kOpaqueGroup = 16;
bool opaqueGroup(const std::uint8_t* src) {
    std::uint64_t all = ~std::uint64_t(0);
    for (int k = 0; k < kOpaqueGroup / 2; ++k) {
        std::uint64_t two;
        std::memcpy(&two, src + 8 * k, sizeof two);
        all &= two;
    }
    constexpr std::uint64_t alphas = 0xff000000ff000000u;  // bytes 3 and 7, little-endian
    return (all & alphas) == alphas;
}

// The row function of the stage after the head, when it takes bytes: its entry given
// the head's values of every code (the lane of each table entry that holds them).
ColorByteRows byteRowsAfter(const ByteTables& t, Stages stages) {
    if (t.head >= stages.size() || !stages[t.head].takesBytes()) return {};
    std::vector<float> linear(3 * 256);
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) linear[std::size_t(c * 256 + v)] = std::bit_cast<float>(t.channel[c][v][c]);
    return stages[t.head].byteEntry(ColorByteHead{{linear.data(), linear.data() + 256, linear.data() + 512}});
}

// The head of the run over `n` 8-bit pixels into straight linear colour: opaque pixels
// from the tables, the others decoded, unpremultiplied and run through the head.
void runByteHead(const ByteTables& t, Stages head, const std::uint8_t* src, float* p, int n, std::int64_t x0,
                 std::int64_t y) {
    const LaneBits *r = t.channel[0], *g = t.channel[1], *b = t.channel[2];
    const auto fromTables = [&](int i) {
        const std::uint8_t* s = src + 4 * std::size_t(i);
        const LaneBits pixel = r[s[0]] | g[s[1]] | b[s[2]];
        std::memcpy(p + 4 * std::size_t(i), &pixel, sizeof pixel);
    };
    int i = 0;
    while (i < n) {
        // Sixteen at a time while a whole sixteen is opaque (one test of their alpha
        // bytes), then one at a time.
        if (t.shared) {
            int groups = 0;
            while (i + kOpaqueGroup * (groups + 1) <= n && opaqueGroup(src + 4 * std::size_t(i + kOpaqueGroup * groups)))
                ++groups;
            sharedTablePixels(t.plane, src + 4 * std::size_t(i), p + 4 * std::size_t(i), groups);
            i += kOpaqueGroup * groups;
        }
        for (; i + kOpaqueGroup <= n && opaqueGroup(src + 4 * std::size_t(i)); i += kOpaqueGroup)
#pragma GCC unroll 16
            for (int k = 0; k < kOpaqueGroup; ++k) fromTables(i + k);
        for (; i < n && src[4 * i + 3] == 255; ++i) fromTables(i);
        const int start = i;
        while (i < n && src[4 * i + 3] != 255) ++i;
        if (i == start) continue;
        float* q = p + 4 * std::size_t(start);
        decodeSRGB8Pixels(src + 4 * std::size_t(start), q, i - start);
        unpremultiply(q, i - start);
        runStages(head, q, i - start, x0 + start, y);
    }
}

class ColorRunNode final : public ImageNode {
public:
    ColorRunNode(Image input, std::vector<Stage> stages)
        : ImageNode(input.extent()), input_(std::move(input)), stages_(std::move(stages)) {}
    const Image& input() const { return input_; }
    const std::vector<Stage>& stages() const { return stages_; }

    RowSourcePtr prepare(const PixelRect& region, PrepareContext& ctx) const override {
        const PixelRect span = pixelsInside(extent(), region);
        if (span.isEmpty()) return transparentSource();
        struct Rows final : RowSource {
            RowSourcePtr input;
            PixelRect span;
            Stages stages;
            std::optional<ByteTables> tables;  // when the input holds 8-bit pixels
            ColorByteRows byteRows;            // the stage after the head's, when it takes bytes
            void row(std::int64_t y, std::int64_t x0, int width, float* out) const override {
                if (y < span.y || y >= span.maxY()) return zero(out, width);
                const std::int64_t a = std::max(x0, span.x), b = std::min(x0 + width, span.maxX());
                if (b <= a) return zero(out, width);
                zero(out, int(a - x0));
                zero(out + (b - x0) * 4, int(x0 + width - b));
                float* p = out + (a - x0) * 4;
                const int n = int(b - a);
                std::size_t done = 0;  // stages run
                bool opaque = false;   // every pixel's alpha 1 after them
                if (const std::uint8_t* bytes = tables ? input->bytesInPlace(y, a, n) : nullptr) {
                    // The opaque pixels at the start through the stage that takes bytes,
                    // if any; the rest through the head, and then that stage if it has
                    // served some (the rows are the same, pixel by pixel, either way).
                    const int served = byteRows ? byteRows(bytes, n, p) : 0;
                    done = tables->head;
                    if (served < n) {
                        const std::size_t at = 4 * std::size_t(served);
                        runByteHead(*tables, stages.first(done), bytes + at, p + at, n - served, a + served, y);
                        if (served > 0) runStages(stages.subspan(done, 1), p + at, n - served, a + served, y);
                    }
                    if (served > 0) ++done;
                    opaque = served == n;
                } else if (const float* src = input->rowInPlace(y, a, n)) {
                    unpremultiply(src, p, n);
                } else {
                    input->row(y, a, n, p);
                    unpremultiply(p, n);
                }
                // Premultiplying leaves opaque pixels as they are.
                if (opaque && done == stages.size()) return;
                runStages(stages.subspan(done), p, n, a, y);
                premultiply(p, n);
            }
            // Every stage from the tables (translucent pixels, which go the usual way,
            // are rare in photos).
            bool readsCheaply() const override {
                return tables && tables->head == stages.size() && input->readsCheaply();
            }
            static void zero(float* out, int pixels) {
                if (pixels > 0) std::memset(out, 0, std::size_t(pixels) * 4 * sizeof(float));
            }
        };
        auto rows = std::make_shared<Rows>();
        rows->input = ctx.prepare(*input_.node(), span);
        rows->span = span;
        rows->stages = stages_;
        if (!ctx.planning() && rows->input->bytesInPlace(span.y, span.x, int(span.width))) {
            rows->tables = makeByteTables(stages_);
            if (rows->tables) rows->byteRows = byteRowsAfter(*rows->tables, stages_);
        }
        return rows;
    }

private:
    Image input_;
    std::vector<Stage> stages_;
};

Image appendStage(const Image& image, Stage stage) {
    if (image.isEmpty()) return image;
    if (const auto* run = dynamic_cast<const ColorRunNode*>(image.node().get())) {
        std::vector<Stage> stages = run->stages();
        Stage& last = stages.back();
        if (stage.isMatrix && last.isMatrix && last.encoding == stage.encoding) {
            last.matrix = last.matrix.then(stage.matrix);
            if (last.matrix.isIdentity()) stages.pop_back();
        } else {
            stages.push_back(std::move(stage));
        }
        if (stages.empty()) return run->input();
        return Image(std::make_shared<ColorRunNode>(run->input(), std::move(stages)));
    }
    std::vector<Stage> stages;
    stages.push_back(std::move(stage));
    return Image(std::make_shared<ColorRunNode>(image, std::move(stages)));
}

}  // namespace

Image applyColorMatrix(const Image& image, const ColorMatrix& matrix, ColorEncoding encoding) {
    if (matrix.isIdentity()) return image;
    Stage s;
    s.isMatrix = true;
    s.matrix = matrix;
    s.encoding = encoding;
    return appendStage(image, std::move(s));
}

Image applyColorFunction(const Image& image, ColorRowFunction function, ColorEncoding encoding, ColorChannels channels,
                         ColorByteEntry byteEntry) {
    if (!function) return image;
    Stage s;
    s.function = std::move(function);
    s.encoding = encoding;
    s.channels = channels;
    if (encoding == ColorEncoding::linear) s.byteEntry = std::move(byteEntry);
    return appendStage(image, std::move(s));
}

std::optional<PendingColorRun> pendingColorRun(const Image& image) {
    const auto* run = dynamic_cast<const ColorRunNode*>(image.node().get());
    if (!run) return std::nullopt;
    auto stages = std::make_shared<const std::vector<Stage>>(run->stages());
    return PendingColorRun{run->input(), [stages](float* p, int n, std::int64_t x0, std::int64_t y) {
                               runStages(*stages, p, n, x0, y);
                           }};
}

int pendingColorOperations(const Image& image) {
    const auto* run = dynamic_cast<const ColorRunNode*>(image.node().get());
    return run ? int(run->stages().size()) : 0;
}

void unpremultiplyPixels(float* rgba, int count) { unpremultiply(rgba, count); }
void premultiplyPixels(float* rgba, int count) { premultiply(rgba, count); }

}  // namespace quill
