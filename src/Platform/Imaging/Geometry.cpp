/*
 * Does the rectangle and matrix arithmetic behind image extents and regions. Two marker rectangles
 * run through it: null, with its origin at plus infinity, and infinite, with sides of the largest
 * double. The rectangle operations catch both before computing corners, because arithmetic on them
 * would give NaN or lose the marker. Transforms act on row vectors, so then() reads left to right,
 * and applying one to a rectangle maps the four corners and boxes them.
 */
#include "Platform/Imaging/Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quill {

namespace {
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Snaps values within rounding noise of 0 or ±1 so that quarter turns and flips stay
// exact pixel permutations.
double snapped(double v) {
    // cos(π/2) comes out near 6e-17, not 0; without the snap a quarter turn would fail exact
    // comparisons such as isIdentity() after being undone.
    if (std::abs(v) < 1e-12) return 0;
    if (std::abs(v - 1) < 1e-12) return 1;
    if (std::abs(v + 1) < 1e-12) return -1;
    return v;
}
}  // namespace

Rect Rect::null() { return {kInf, kInf, 0, 0}; }
// Starting at minus half the largest double keeps maxX() and maxY() finite, at plus half of it.
Rect Rect::infinite() { return {-kMax / 2, -kMax / 2, kMax, kMax}; }

bool Rect::isNull() const { return std::isinf(x) && x > 0; }
bool Rect::isInfinite() const { return !isNull() && (width >= kMax || height >= kMax); }
bool Rect::isEmpty() const { return isNull() || !(width > 0) || !(height > 0); }

Rect Rect::integral() const {
    if (isNull() || isInfinite()) return *this;
    // A tolerance keeps values a rounding error off a whole number from growing a pixel.
    constexpr double eps = 1e-9;
    // With x = 2.9999999999 the sum passes 3 and floors to 3, where a plain floor would give 2 and
    // add a column.
    const double x0 = std::floor(x + eps), y0 = std::floor(y + eps);
    const double x1 = std::ceil(maxX() - eps), y1 = std::ceil(maxY() - eps);
    return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

Rect Rect::translated(double dx, double dy) const {
    if (isNull() || isInfinite()) return *this;
    return {x + dx, y + dy, width, height};
}

Rect Rect::intersected(const Rect& o) const {
    if (isNull() || o.isNull()) return null();
    if (isInfinite()) return o;
    if (o.isInfinite()) return *this;
    const double x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    const double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    // Strict comparisons let touching rectangles meet in a zero-width one: 0…2 and 2…4 give x = 2,
    // width 0, which is empty but not null.
    if (x1 < x0 || y1 < y0) return null();
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::united(const Rect& o) const {
    if (isNull()) return o;
    if (o.isNull()) return *this;
    if (isInfinite() || o.isInfinite()) return infinite();
    const double x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    return {x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0};
}

Rect Rect::insetBy(double dx, double dy) const {
    if (isNull() || isInfinite()) return *this;
    const Rect r{x + dx, y + dy, width - 2 * dx, height - 2 * dy};
    // Negative insets grow the rectangle; an inset of 3 on a width of 4 leaves −2 and so yields
    // null.
    if (r.width < 0 || r.height < 0) return null();
    return r;
}

bool Rect::contains(Point p) const {
    if (isNull()) return false;
    if (isInfinite()) return true;
    // Half-open on the upper sides, so a point on a shared edge belongs to just one of two
    // adjoining rectangles.
    return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY();
}

AffineTransform AffineTransform::rotation(double radians) {
    const double c = snapped(std::cos(radians)), s = snapped(std::sin(radians));
    return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::then(const AffineTransform& n) const {
    return {a * n.a + b * n.c,       a * n.b + b * n.d,       c * n.a + d * n.c,
            c * n.b + d * n.d,       tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

bool AffineTransform::isInvertible() const {
    const double det = a * d - b * c;
    return std::isfinite(det) && det != 0 && std::isfinite(tx) && std::isfinite(ty);
}

AffineTransform AffineTransform::inverted() const {
    if (!isInvertible()) return identity();
    const double det = a * d - b * c;
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The offset is undone after the linear part: scale 2 with tx = 6 inverts to scale 0.5 with tx
    // = −3.
    return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

Rect AffineTransform::apply(const Rect& r) const {
    if (r.isNull() || r.isInfinite()) return r;
    const Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                        apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p) {
        x0 = std::min(x0, q.x), x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace quill
