#pragma once

// Rectangles and affine transforms of image space, in the coordinates every image
// formula of the render work is written in: origin at the lower left, y up, units of
// pixels, double precision. Pixel (i, j) covers [i, i+1] × [j, j+1]; its centre is
// (i + 0.5, j + 0.5). Bitmaps hold rows from the top; Image does the flip.
namespace quill {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

// A rectangle with the semantics of the usual 2-D graphics rectangle:
//   - `null()` is the empty result of intersecting disjoint rectangles (isNull);
//   - `infinite()` is the extent of unbounded images (a constant colour, an image
//     clamped to its extent); every operation keeps it infinite;
//   - a negative width or height is standardised on construction-by-function.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    static Rect null();
    static Rect infinite();

    bool isNull() const;
    bool isInfinite() const;
    // Null, or zero in either direction.
    bool isEmpty() const;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width * 0.5; }
    double midY() const { return y + height * 0.5; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }

    // The smallest rectangle of whole pixels that contains this one (CGRectIntegral).
    Rect integral() const;
    Rect translated(double dx, double dy) const;
    Rect intersected(const Rect& other) const;
    Rect united(const Rect& other) const;
    Rect insetBy(double dx, double dy) const;
    bool contains(Point p) const;

    bool operator==(const Rect&) const = default;
};

// x' = a x + c y + tx,  y' = b x + d y + ty  (the usual 2-D graphics convention).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Counter-clockwise for positive angles (y up). Exact for multiples of π/2.
    static AffineTransform rotation(double radians);

    // This transform followed by `next`.
    AffineTransform then(const AffineTransform& next) const;
    AffineTransform inverted() const;  // identity when not invertible
    bool isIdentity() const { return *this == AffineTransform{}; }
    bool isInvertible() const;
    bool isTranslation() const { return a == 1 && b == 0 && c == 0 && d == 1; }

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Bounding box of the transformed rectangle; infinite and null stay so.
    Rect apply(const Rect& r) const;

    bool operator==(const AffineTransform&) const = default;
};

}  // namespace quill
