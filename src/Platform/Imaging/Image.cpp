/*
 * Describes images as graphs of shared, read-only nodes and turns them into pixels on request.
 * Operations on Image only add or merge nodes; no pixels are computed until prepare() is called
 * with the region wanted. A node then works out which region of its input that needs, prepares the
 * input for it and returns a RowSource, whose row() pulls rows through the chain. Rows are four
 * floats per pixel with colour premultiplied by alpha, and y counts upwards. An Image without a
 * node stands for the empty image.
 */
#include "Platform/Imaging/Image.h"

#include "Platform/Imaging/ColorSpace.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Kernel.h"
#include "Platform/Imaging/PixelMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace quill {

using namespace imaging;

namespace {

// From −2^40 to 2^40 on both axes: a finite bound for regions that could otherwise be unlimited,
// small enough that adding offsets and widths stays far from overflowing 64 bits.
constexpr PixelRect kEverywhere{-(std::int64_t(1) << 40), -(std::int64_t(1) << 40), std::int64_t(1) << 41,
                                std::int64_t(1) << 41};

// Counts pixels, not floats. A count of zero does nothing, so callers can pass the width of a
// margin that may not exist.
void zero(float* out, std::int64_t pixels) {
    if (pixels > 0) std::memset(out, 0, std::size_t(pixels) * 4 * sizeof(float));
}

// ---- sources -------------------------------------------------------------------

struct BitmapRows final : RowSource {
    Bitmap bitmap;
    void row(std::int64_t y, std::int64_t x0, int width, float* out) const override {
        if (y < 0 || y >= bitmap.height()) return zero(out, width);
        // Asking for 6 pixels from x0 = −2 of a bitmap 3 wide gives a = 0 and b = 3: two pixels
        // are cleared, three decoded and one cleared.
        const std::int64_t a = std::max<std::int64_t>(x0, 0), b = std::min<std::int64_t>(x0 + width, bitmap.width());
        if (b <= a) return zero(out, width);
        // Only the pixels beyond the bitmap are cleared: the rest are written below.
        zero(out, a - x0);
        zero(out + (b - x0) * 4, x0 + width - b);
        // Image rows count from the bottom and bitmap rows from the top, so in a bitmap of height
        // 4, y = 0 reads row 3.
        decodeSRGB8Pixels(bitmap.row(int(bitmap.height() - 1 - y)) + a * 4, out + (a - x0) * 4, b - a);
    }
    // Hands out the stored bytes only when the whole span lies in the bitmap, since a pointer into
    // it cannot supply the transparent pixels that row() writes around it. The same vertical flip
    // applies.
    const std::uint8_t* bytesInPlace(std::int64_t y, std::int64_t x0, int width) const override {
        if (y < 0 || y >= bitmap.height() || x0 < 0 || x0 + width > bitmap.width()) return nullptr;
        return bitmap.row(int(bitmap.height() - 1 - y)) + x0 * 4;
    }
    bool readsCheaply() const override { return true; }
};

class BitmapNode final : public ImageNode {
public:
    // The base class is initialised before bitmap_, so the size is read before the parameter is
    // moved from.
    explicit BitmapNode(Bitmap bitmap)
        : ImageNode(Rect{0, 0, double(bitmap.width()), double(bitmap.height())}), bitmap_(std::move(bitmap)) {}
    const Bitmap& bitmap() const { return bitmap_; }
    // The region is ignored because row() can serve whatever coordinates it is asked for.
    RowSourcePtr prepare(const PixelRect&, PrepareContext&) const override {
        auto rows = std::make_shared<BitmapRows>();
        rows->bitmap = bitmap_;
        return rows;
    }

private:
    Bitmap bitmap_;
};

class PlaneNode final : public ImageNode {
public:
    explicit PlaneNode(FloatPlane plane) : ImageNode(plane.rect()), plane_(std::move(plane)) {}
    RowSourcePtr prepare(const PixelRect&, PrepareContext&) const override { return planeSource(plane_); }

private:
    FloatPlane plane_;
};

struct ConstantRows final : RowSource {
    float premultiplied[4];
    void row(std::int64_t, std::int64_t, int width, float* out) const override {
        for (int i = 0; i < width; ++i, out += 4) std::memcpy(out, premultiplied, sizeof premultiplied);
    }
};

class ConstantNode final : public ImageNode {
public:
    // Takes straight alpha and premultiplies once: (1, 0.5, 0, 0.5) is stored as (0.5, 0.25, 0,
    // 0.5). The rows depend on neither region nor position, so one object serves each prepare().
    explicit ConstantNode(const Color& c) : ImageNode(Rect::infinite()) {
        auto rows = std::make_shared<ConstantRows>();
        const float premultiplied[4] = {c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]};
        std::memcpy(rows->premultiplied, premultiplied, sizeof premultiplied);
        rows_ = std::move(rows);
    }
    RowSourcePtr prepare(const PixelRect&, PrepareContext&) const override { return rows_; }

private:
    std::shared_ptr<const ConstantRows> rows_;
};

// ---- crop ----------------------------------------------------------------------

class CropNode final : public ImageNode {
public:
    // The extent is taken from `input` before the move, as the base is initialised first. The
    // rectangle is kept as given so that Image::cropped can intersect it with a later one.
    CropNode(Image input, Rect rect) : ImageNode(input.extent().intersected(rect)), input_(std::move(input)), rect_(rect) {}
    const Image& input() const { return input_; }
    Rect rect() const { return rect_; }

    RowSourcePtr prepare(const PixelRect& region, PrepareContext& ctx) const override {
        const PixelRect inside = pixelsInside(rect_, region);
        // Nothing of the region survives the crop, so the input is not even prepared.
        if (inside.isEmpty()) return transparentSource();
        struct Rows final : RowSource {
            RowSourcePtr input;
            PixelRect inside;
            void row(std::int64_t y, std::int64_t x0, int width, float* out) const override {
                if (y < inside.y || y >= inside.maxY()) return zero(out, width);
                // With 10 ≤ x < 20 inside, a request for 5 pixels from x0 = 8 gives a = 10 and b =
                // 13: two cleared, then three read from the input. The input is never asked for
                // pixels outside the region it was prepared for.
                const std::int64_t a = std::max(x0, inside.x), b = std::min(x0 + width, inside.maxX());
                if (b <= a) return zero(out, width);
                zero(out, a - x0);
                input->row(y, a, int(b - a), out + (a - x0) * 4);
                zero(out + (b - x0) * 4, x0 + width - b);
            }
            const float* rowInPlace(std::int64_t y, std::int64_t x0, int width) const override {
                // A span that crosses the crop edge needs cleared pixels, which the input's own
                // memory does not hold, so the caller gets null here.
                if (y < inside.y || y >= inside.maxY() || x0 < inside.x || x0 + width > inside.maxX()) return nullptr;
                return input->rowInPlace(y, x0, width);
            }
            int encodedRow(std::int64_t y, std::int64_t x0, int width, std::uint8_t* out) const override {
                // Same condition as rowInPlace, with 0 as the refusal.
                if (y < inside.y || y >= inside.maxY() || x0 < inside.x || x0 + width > inside.maxX()) return 0;
                return input->encodedRow(y, x0, width, out);
            }
            const std::uint8_t* bytesInPlace(std::int64_t y, std::int64_t x0, int width) const override {
                if (y < inside.y || y >= inside.maxY() || x0 < inside.x || x0 + width > inside.maxX()) return nullptr;
                return input->bytesInPlace(y, x0, width);
            }
            bool readsCheaply() const override { return input->readsCheaply(); }
            // Runs go downwards from yTop to yBottom. Both ends are limited to the rows kept: with
            // rows 5 to 9 inside, a run from 12 to 3 becomes 9 to 5. A run from 4 to 2 becomes 4
            // to 5, which is reversed, so the input is not told of it.
            void beginRun(std::int64_t yTop, std::int64_t yBottom) const override {
                yTop = std::min(yTop, inside.maxY() - 1), yBottom = std::max(yBottom, inside.y);
                if (yTop >= yBottom) input->beginRun(yTop, yBottom);
            }
            int runMargin() const override { return input->runMargin(); }
        };
        auto rows = std::make_shared<Rows>();
        // These rows pass beginRun and runMargin on to the input, which is why this call differs
        // from the plain prepare used by the offset node.
        rows->input = ctx.prepareForwardingRuns(*input_.node(), inside);
        rows->inside = inside;
        return rows;
    }

private:
    Image input_;
    Rect rect_;
};

// ---- whole-pixel offset ----------------------------------------------------------

class OffsetNode final : public ImageNode {
public:
    OffsetNode(Image input, std::int64_t dx, std::int64_t dy)
        : ImageNode(input.extent().translated(double(dx), double(dy))), input_(std::move(input)), dx_(dx), dy_(dy) {}
    const Image& input() const { return input_; }
    std::int64_t dx() const { return dx_; }
    std::int64_t dy() const { return dy_; }

    RowSourcePtr prepare(const PixelRect& region, PrepareContext& ctx) const override {
        struct Rows final : RowSource {
            RowSourcePtr input;
            std::int64_t dx, dy;
            void row(std::int64_t y, std::int64_t x0, int width, float* out) const override {
                // Output pixel x shows input pixel x − dx: with dx = 3, a row from x0 = 10 reads
                // the input from 7. The region given to prepare must be shifted the same way, or
                // the input would be ready for the wrong pixels.
                input->row(y - dy, x0 - dx, width, out);
            }
            const std::uint8_t* bytesInPlace(std::int64_t y, std::int64_t x0, int width) const override {
                return input->bytesInPlace(y - dy, x0 - dx, width);
            }
            bool readsCheaply() const override { return input->readsCheaply(); }
        };
        auto rows = std::make_shared<Rows>();
        rows->input = ctx.prepare(*input_.node(), {region.x - dx_, region.y - dy_, region.width, region.height});
        rows->dx = dx_;
        rows->dy = dy_;
        return rows;
    }

private:
    Image input_;
    std::int64_t dx_, dy_;
};

// ---- affine transform with bilinear sampling --------------------------------------

class TransformNode final : public ImageNode {
public:
    // The node keeps the forward transform for merging with later ones and the inverse for
    // sampling, which goes from each output pixel back to its source.
    TransformNode(Image input, AffineTransform t)
        : ImageNode(t.apply(input.extent())), input_(std::move(input)), transform_(t), inverse_(t.inverted()) {}
    const Image& input() const { return input_; }
    const AffineTransform& transform() const { return transform_; }

    RowSourcePtr prepare(const PixelRect& region, PrepareContext& ctx) const override {
        const Rect out{double(region.x), double(region.y), double(region.width), double(region.height)};
        // One pixel of margin for the bilinear taps.
        const Rect need = inverse_.apply(out).insetBy(-1, -1);
        PixelRect inRegion = pixelsCovering(need, kEverywhere);
        const Rect inExtent = input_.extent();
        // Taps outside the input add nothing, so the region can shrink to the input's extent and
        // the plane holds no needless pixels. An unbounded input has no such limit and keeps the
        // region as computed.
        if (!inExtent.isInfinite()) inRegion = inRegion.intersected(pixelsCovering(inExtent, inRegion));
        if (inRegion.isEmpty()) return transparentSource();

        struct Rows final : RowSource {
            FloatPlane plane;
            AffineTransform inverse;
            void row(std::int64_t y, std::int64_t x0, int width, float* out) const override {
                const double cy = double(y) + 0.5;
                for (int i = 0; i < width; ++i, out += 4) {
                    const double cx = double(x0 + i) + 0.5;
                    // Source position in pixel-index space (centres at whole numbers).
                    const double u = inverse.a * cx + inverse.c * cy + inverse.tx - 0.5;
                    const double v = inverse.b * cx + inverse.d * cy + inverse.ty - 0.5;
                    sample(u, v, out);
                }
            }
            void sample(double u, double v, float* out) const {
                // For u = 2.25, v = 5 the weights are wx = 0.25 and wy = 0, so pixel 2 counts 0.75
                // and pixel 3 counts 0.25. floor, unlike a cast, also rounds negative positions
                // down, which keeps both weights from 0 to 1.
                const double fu = std::floor(u), fv = std::floor(v);
                const float wx = float(u - fu), wy = float(v - fv);
                const std::int64_t ix = std::int64_t(fu), iy = std::int64_t(fv);
                float acc[4] = {0, 0, 0, 0};
                auto tap = [&](std::int64_t px, std::int64_t py, float w) {
                    // A tap outside the plane adds nothing and the other weights are not rescaled,
                    // so borders fade out, colour and alpha together. Skipping zero weights also
                    // keeps an infinite neighbour from turning into NaN through 0 · ∞.
                    if (w == 0 || px < plane.x || py < plane.y || px >= plane.x + plane.width ||
                        py >= plane.y + plane.height)
                        return;
                    const float* p = plane.row(py) + (px - plane.x) * 4;
                    for (int c = 0; c < 4; ++c) acc[c] += w * p[c];
                };
                tap(ix, iy, (1 - wx) * (1 - wy));
                tap(ix + 1, iy, wx * (1 - wy));
                tap(ix, iy + 1, (1 - wx) * wy);
                tap(ix + 1, iy + 1, wx * wy);
                std::memcpy(out, acc, sizeof acc);
            }
        };
        const RowSourcePtr input = ctx.prepare(*input_.node(), inRegion);
        // The input has to be prepared even while planning, so that it learns its region; only the
        // costly materialising is left out.
        if (ctx.planning()) return transparentSource();
        auto rows = std::make_shared<Rows>();
        // One output row of a rotated image crosses many input rows, so the whole source region is
        // held in a plane and not read row by row.
        rows->plane = ctx.materialise(*input, inRegion);
        rows->inverse = inverse_;
        return rows;
    }

private:
    Image input_;
    AffineTransform transform_, inverse_;
};

// ---- clamp to extent -------------------------------------------------------------

class ClampNode final : public ImageNode {
public:
    explicit ClampNode(Image input) : ImageNode(Rect::infinite()), input_(std::move(input)) {}

    RowSourcePtr prepare(const PixelRect& region, PrepareContext& ctx) const override {
        const PixelRect edge = pixelsInside(input_.extent(), kEverywhere);
        // Must come before the clamps: std::clamp is undefined when its lower bound exceeds its
        // upper one, as it would for an empty edge.
        if (edge.isEmpty()) return transparentSource();
        auto clampX = [&](std::int64_t x) { return std::clamp(x, edge.x, edge.maxX() - 1); };
        auto clampY = [&](std::int64_t y) { return std::clamp(y, edge.y, edge.maxY() - 1); };
        // Clamps the first and last pixel wanted, so at least one column always remains. With an
        // edge of 0 to 99, a region from −20 to 29 needs 0 to 29, and one wholly to the left needs
        // only column 0.
        const std::int64_t x0 = clampX(region.x), x1 = clampX(region.maxX() - 1);
        const std::int64_t y0 = clampY(region.y), y1 = clampY(region.maxY() - 1);

        struct Rows final : RowSource {
            RowSourcePtr input;
            PixelRect edge;
            void row(std::int64_t y, std::int64_t x0, int width, float* out) const override {
                const std::int64_t yy = std::clamp(y, edge.y, edge.maxY() - 1);
                const std::int64_t lo = std::clamp(x0, edge.x, edge.maxX() - 1);
                const std::int64_t hi = std::clamp(x0 + width - 1, edge.x, edge.maxX() - 1);
                if (lo == x0 && hi == x0 + width - 1) return input->row(yy, x0, width, out);
                // With an edge of 0 to 9, a row of 4 from x0 = 12 has lo = hi = 9, below x0, so
                // pixel 9 is read once and copied three times.
                if (lo < x0 || hi > x0 + width - 1) {  // the whole row beyond one edge: one pixel repeated
                    input->row(yy, lo, 1, out);
                    for (int i = 1; i < width; ++i) std::memcpy(out + i * 4, out, 4 * sizeof(float));
                    return;
                }
                // The pixels inside go straight to their place; only those beyond the
                // edges repeat the first or last one.
                float* inside = out + (lo - x0) * 4;
                input->row(yy, lo, int(hi - lo + 1), inside);
                const float* last = out + (hi - x0) * 4;
                // For x0 = −2 and width 5 with an edge of 0 to 9, pixels 0 to 2 are already in
                // place and the two before them copy pixel 0. The fill must follow the read, as it
                // copies from the output itself.
                for (float* p = out; p < inside; p += 4) std::memcpy(p, inside, 4 * sizeof(float));
                for (float* p = out + (hi - x0 + 1) * 4; p < out + std::int64_t(width) * 4; p += 4)
                    std::memcpy(p, last, 4 * sizeof(float));
            }
            // Rows above or below the edge equal the nearest edge row and can still be lent out;
            // columns beyond it would need repeated pixels, so those spans get null.
            const float* rowInPlace(std::int64_t y, std::int64_t x0, int width) const override {
                if (x0 < edge.x || x0 + width > edge.maxX()) return nullptr;
                return input->rowInPlace(std::clamp(y, edge.y, edge.maxY() - 1), x0, width);
            }
            PixelRect repeatsEdgesOf() const override { return edge; }
            bool readsCheaply() const override { return input->readsCheaply(); }
        };
        auto rows = std::make_shared<Rows>();
        rows->input = ctx.prepare(*input_.node(), {x0, y0, x1 - x0 + 1, y1 - y0 + 1});
        rows->edge = edge;
        return rows;
    }

private:
    Image input_;
};

constexpr double kHugeOffset = double(std::int64_t(1) << 40);

// Rejects NaN and infinities, and the size limit keeps the conversion to a 64-bit integer in
// makeTransformed defined.
bool isWhole(double v) { return std::isfinite(v) && std::floor(v) == v && std::abs(v) < kHugeOffset; }

}  // namespace

// ---- Image -----------------------------------------------------------------------

Image::Image() : extent_(Rect::null()) {}

Image::Image(std::shared_ptr<const ImageNode> node) : node_(std::move(node)), extent_(node_ ? node_->extent() : Rect::null()) {
    // Drops a node that can show nothing, for example a crop that misses its input, so the rest of
    // the class can test node_ alone for emptiness.
    if (node_ && node_->extent().isEmpty()) {
        node_.reset();
        extent_ = Rect::null();
    }
}

Image Image::fromBitmap(const Bitmap& bitmap) {
    if (bitmap.isNull()) return Image();
    return Image(std::make_shared<BitmapNode>(bitmap));
}

Image Image::fromPlane(const FloatPlane& plane) {
    if (plane.isNull() || plane.width <= 0 || plane.height <= 0) return Image();
    return Image(std::make_shared<PlaneNode>(plane));
}

Image Image::constantColor(const Color& c) { return Image(std::make_shared<ConstantNode>(c)); }

Color colorFromSRGB(double r, double g, double b, double a) {
    // Only the colour channels go through the sRGB curve; alpha is already linear and the result
    // is not premultiplied.
    return {srgbToLinear(float(r)), srgbToLinear(float(g)), srgbToLinear(float(b)), float(a)};
}

Image Image::constantSRGBColor(double r, double g, double b, double a) { return constantColor(colorFromSRGB(r, g, b, a)); }

FloatPlane FloatPlane::allocate(int width, int height, std::int64_t x, std::int64_t y, std::int64_t pixelBudget) {
    FloatPlane plane;
    if (!Bitmap::checkSize(width, height, pixelBudget)) return plane;
    // Widening to size_t before multiplying matters: 40000 × 40000 × 4 floats would overflow an
    // int. A refused size or failed allocation returns a plane without storage.
    plane.storage = imaging::allocatePixelFloats(std::size_t(width) * std::size_t(height) * 4);
    if (!plane.storage) return plane;
    plane.x = x;
    plane.y = y;
    plane.width = width;
    plane.height = height;
    return plane;
}

// Expects width × height bytes, tightly packed with the top row first. Each byte becomes an opaque
// grey, taken as a linear value without the sRGB curve: 255 gives 1 and 51 gives 0.2.
Image Image::fromMaskBytes(const std::uint8_t* bytes, int width, int height) {
    if (!bytes) return Image();
    FloatPlane plane = FloatPlane::allocate(width, height);
    if (plane.isNull()) return Image();
    for (int r = 0; r < height; ++r) {
        float* row = plane.rowFromTop(r);
        const std::uint8_t* src = bytes + std::size_t(r) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            const float v = src[x] * (1.f / 255.f);
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
            row[4 * x + 3] = 1;
        }
    }
    return fromPlane(plane);
}

// Answers only when the outermost node is the bitmap itself; a crop or offset over it gives null,
// as does an empty image, since dynamic_cast of a null pointer is null.
const Bitmap* Image::backingBitmap() const {
    const auto* node = dynamic_cast<const BitmapNode*>(node_.get());
    return node ? &node->bitmap() : nullptr;
}

Image Image::cropped(const Rect& rect) const {
    if (!node_) return *this;
    if (rect.isInfinite()) return *this;
    // A rectangle that is not a number has no output: keep the image.
    if (std::isnan(rect.x) || std::isnan(rect.y) || std::isnan(rect.width) || std::isnan(rect.height)) return *this;
    // Has to follow the NaN test, because isEmpty() counts a NaN width as empty and would discard
    // the image.
    if (rect.isEmpty()) return Image();
    const Rect e = extent_;
    if (!e.isInfinite() && e.intersected(rect) == e) return *this;  // nothing cut away
    FilterTrace::record("crop", {{"rect", {rect.x, rect.y, rect.width, rect.height}}});
    // A crop of a crop becomes one crop of the inner input by the common rectangle, so repeated
    // cropping does not deepen the graph.
    if (const auto* crop = dynamic_cast<const CropNode*>(node_.get()))
        return Image(std::make_shared<CropNode>(crop->input(), crop->rect().intersected(rect)));
    return Image(std::make_shared<CropNode>(*this, rect));
}

namespace {

// Builds the node for `base` under `t` without recording (callers record once).
Image makeTransformed(const Image& base, const AffineTransform& t) {
    if (t.isIdentity()) return base;
    // Whole-pixel moves copy pixels unchanged. A shift of 0.5 falls through to the bilinear node,
    // which blends neighbours.
    if (t.isTranslation() && isWhole(t.tx) && isWhole(t.ty)) {
        std::int64_t dx = std::int64_t(t.tx), dy = std::int64_t(t.ty);
        Image input = base;
        // Offsets add up: 3 then 2 becomes a single 5, and 3 then −3 returns the original input
        // without a node.
        if (const auto* off = dynamic_cast<const OffsetNode*>(base.node().get())) {
            input = off->input();
            dx += off->dx();
            dy += off->dy();
        }
        if (dx == 0 && dy == 0) return input;
        return Image(std::make_shared<OffsetNode>(input, dx, dy));
    }
    // Merging the matrices means pixels are interpolated once, not once per transform. A quarter
    // turn and its reverse multiply to the exact identity, so the recursive call returns the
    // untouched input. Each such call removes one node, so the recursion ends.
    if (const auto* tn = dynamic_cast<const TransformNode*>(base.node().get()))
        return makeTransformed(tn->input(), tn->transform().then(t));
    // The offset happened first, so its translation comes before `t` in the product.
    if (const auto* off = dynamic_cast<const OffsetNode*>(base.node().get()))
        return makeTransformed(off->input(),
                               AffineTransform::translation(double(off->dx()), double(off->dy())).then(t));
    return Image(std::make_shared<TransformNode>(base, t));
}

}  // namespace

Image Image::translated(double dx, double dy) const {
    if (!node_ || (dx == 0 && dy == 0)) return *this;
    if (!std::isfinite(dx) || !std::isfinite(dy)) return *this;
    // Recorded here, before any merging, so the trace shows the call as made even if no new node
    // results.
    FilterTrace::record("translate", {{"dx", {dx}}, {"dy", {dy}}});
    return makeTransformed(*this, AffineTransform::translation(dx, dy));
}

Image Image::movedToOrigin() const {
    if (!node_ || extent_.isInfinite()) return *this;
    // An origin off the pixel grid, such as x = 0.5, makes this a fractional move and so resamples
    // the image.
    return translated(-extent_.x, -extent_.y);
}

Image Image::transformed(const AffineTransform& t) const {
    if (!node_ || t.isIdentity()) return *this;
    if (!t.isInvertible()) return *this;  // a degenerate transform has no output: keep the image
    FilterTrace::record("affineTransform", {{"transform", {t.a, t.b, t.c, t.d, t.tx, t.ty}}});
    return makeTransformed(*this, t);
}

Image Image::clampedToExtent() const {
    // An unbounded image has no edge to repeat.
    if (!node_ || extent_.isInfinite()) return *this;
    FilterTrace::record("clampToExtent");
    return Image(std::make_shared<ClampNode>(*this));
}

Image Image::composited(const Image& background) const {
    // An empty image acts as fully transparent, so the other one is returned as it is.
    if (!node_) return background;
    if (!background.node_) return *this;
    FilterTrace::record("sourceOverCompositing");
    // The order of the list fixes the roles in the kernel: in[0] is the foreground and in[1] the
    // background. The union of extents keeps pixels that only one of them covers.
    return pointKernel({*this, background}, extent_.united(background.extent_),
                       [](const PointInputs& in, float* out, int count, std::int64_t, std::int64_t) {
                           const float* f = in[0];
                           const float* b = in[1];
                           for (int i = 0; i < count * 4; i += 4) {
                               // Colours are premultiplied, so only the background is scaled:
                               // foreground 0.3 at alpha 0.6 over an opaque 0.5 gives 0.3 + 0.5 ·
                               // 0.4 = 0.5, and alpha 0.6 + 1 · 0.4 = 1.
                               const float k = 1 - f[i + 3];
                               for (int c = 0; c < 4; ++c) out[i + c] = f[i + c] + b[i + c] * k;
                           }
                       });
}

}  // namespace quill
