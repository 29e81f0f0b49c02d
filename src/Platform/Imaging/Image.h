#pragma once
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Geometry.h"

#include <array>
#include <memory>

// The image core: what the render chain, the restoration services and inpainting
// build on. Read this comment before writing a filter.
//
// IMAGES ARE RECIPES. An Image is an immutable, cheaply copied handle to a node of a
// filter graph, plus the node's extent. Building a chain (crop, blur, colour matrix…)
// allocates a few small nodes and touches no pixel. Pixels appear only when a
// RenderContext renders a region of the image (RenderContext.h). Two handles are the
// same image when isSameAs() says so; a filter whose parameters are neutral returns
// the handle it was given, allocating nothing, so "returns its input unchanged (the
// same image object)" is a test of isSameAs().
//
// COORDINATES. Extents are double-precision rectangles with the origin at the lower
// left and y up (Geometry.h). Pixel (i, j) is the unit square at (i, j); a pixel
// belongs to a fractional extent when its centre lies inside it. Images may be
// unbounded (a constant colour, an image clamped to its extent): their extent is
// Rect::infinite() until they are cropped. Outside its extent an image is transparent.
//
// COLOUR. Stored pixels are 8-bit RGBA, sRGB-encoded, straight alpha (Bitmap), or float
// planes (FloatPlane). Filters compute in float, in linear sRGB with premultiplied
// alpha (the working space). Colour filters see unpremultiplied values; each one says
// when its formula works on sRGB-encoded values instead (ColorKernel.h). Values are
// not clamped between filters (extended range); renders clamp on the way out.
//
// FUSION. Per-pixel colour filters applied one after another do not each make a pass
// over memory: the image carries the pending run of colour operations (adjacent
// colour matrices are multiplied into one), and the renderer applies the whole run
// row by row while the row is in cache. Geometry that is an exact pixel shift
// (integral translation) and crops are also applied row by row. Filters that need
// neighbourhoods (blur, resampling, warps) materialise only the rows they need.
//
// WRITING A FILTER. Colour-only: ColorKernel.h (a function over a row of pixels).
// Several inputs, same pixel: Kernel.h pointKernel. Neighbourhoods: Kernel.h
// areaKernel (you get float planes of the input regions you ask for). Every filter
// records itself in the FilterTrace (FilterTrace.h) when it changes the image, under
// the name the render chain's tests look for, with its parameters; it returns its
// input when its parameters are neutral, and when it cannot produce output (the
// render chain skips a filter without output). Follow the shape of Filters.cpp.
//
// RENDERING (RenderContext.h). renderBitmap/renderPlane/renderInto produce a
// rectangle of pixels; materialised() fixes an image as a bitmap the way results are
// kept (moved to the origin, integral rectangle, nothing rendered at 1 pixel or less).
// Large renders go in strips, so neighbourhood filters never hold a whole photo in
// float. Sizes are checked against a pixel budget; failures are ImagingError values.
//
// THREADS. Images are immutable and may be shared and used on any thread. Rendering
// runs on all cores in bands and stops between bands when cancelled.
//
// FILES. Geometry.h (Rect, AffineTransform), Image.h (this), ColorKernel.h,
// Kernel.h, Filters.h (built-in filters), RenderContext.h, FilterTrace.h,
// ColorSpace.h (sRGB curve, shared colour space), ImageHelpers.h (scaling to sizes,
// soften, masks), Dither.h. ImageNode.h and the .cpp files are the engine room.
namespace quill {

namespace imaging {
class ImageNode;
}

// A float image region in the working space (linear sRGB, premultiplied RGBA), rows
// stored from the top like a Bitmap, addressed by image-space pixel row (y up). Rows
// are contiguous, so cv::Mat(height, width, CV_32FC4, storage.get()) views a plane
// for OpenCV's algorithms (in a .cpp file).
struct FloatPlane {
    std::int64_t x = 0, y = 0;  // lower-left pixel
    int width = 0, height = 0;
    std::shared_ptr<float[]> storage;

    // An uninitialised plane of width × height at (x, y); a null plane when the size is
    // invalid, above the pixel budget or cannot be allocated.
    static FloatPlane allocate(int width, int height, std::int64_t x = 0, std::int64_t y = 0,
                               std::int64_t pixelBudget = Bitmap::kDefaultPixelBudget);

    bool isNull() const { return !storage; }
    std::int64_t floatsPerRow() const { return std::int64_t(width) * 4; }
    // Pixels of image row `py` (y up), starting at column x.
    float* row(std::int64_t py) const { return storage.get() + (y + height - 1 - py) * floatsPerRow(); }
    // Rows from the top, as in a Bitmap.
    float* rowFromTop(int r) const { return storage.get() + std::int64_t(r) * floatsPerRow(); }
    Rect rect() const { return {double(x), double(y), double(width), double(height)}; }
};

// Straight (unpremultiplied) RGBA in the working space (linear sRGB).
using Color = std::array<float, 4>;
// A colour written with sRGB-encoded components, as colours are usually given.
Color colorFromSRGB(double r, double g, double b, double a = 1);

class Image {
public:
    // The empty image: null extent, renders as transparent.
    Image();

    // Pixels of a bitmap, extent (0, 0, width, height); a null bitmap gives the empty image.
    static Image fromBitmap(const Bitmap& bitmap);
    // A float plane at its own position. The image shares the plane's storage: do not
    // write to the plane afterwards.
    static Image fromPlane(const FloatPlane& plane);
    // An unbounded constant colour (straight linear RGBA).
    static Image constantColor(const Color& linearRGBA);
    // The same from sRGB-encoded components (as colours are usually written).
    static Image constantSRGBColor(double r, double g, double b, double a = 1);
    // An opaque grey mask from one byte per pixel (rows from the top): value v becomes
    // the working-space grey v / 255, not a decoded sRGB value, so a mask of 128
    // blends half and half. Extent (0, 0, width, height); empty on a bad size.
    static Image fromMaskBytes(const std::uint8_t* bytes, int width, int height);

    Rect extent() const { return extent_; }
    bool isEmpty() const { return extent_.isEmpty(); }
    bool isSameAs(const Image& other) const { return node_ == other.node_; }

    // Geometry. Each returns *this when it would change nothing.
    // To the part inside `rect`: an empty or disjoint rectangle gives the empty image.
    Image cropped(const Rect& rect) const;
    // Whole-pixel offsets move pixels exactly; fractional ones resample bilinearly.
    Image translated(double dx, double dy) const;
    // Moves the extent's origin to (0, 0).
    Image movedToOrigin() const;
    // Bilinear resampling; consecutive transforms are combined before sampling.
    Image transformed(const AffineTransform& transform) const;
    // Unbounded: pixels outside the extent repeat the nearest edge pixel.
    Image clampedToExtent() const;
    // This image source-over `background`.
    Image composited(const Image& background) const;

    // Bitmap the image was made from when it is exactly that bitmap (no filter on
    // top); lets materialising skip a render.
    const Bitmap* backingBitmap() const;

    // For filter implementations (Kernel.h).
    explicit Image(std::shared_ptr<const imaging::ImageNode> node);
    const std::shared_ptr<const imaging::ImageNode>& node() const { return node_; }

private:
    std::shared_ptr<const imaging::ImageNode> node_;
    Rect extent_;
};

}  // namespace quill
