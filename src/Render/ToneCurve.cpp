/*
 * Applies a tone curve given by five points to the red, green and blue of each pixel, in
 * perceptual values. The points are sorted and stripped of repeated x, then joined by a monotone
 * cubic, which is sampled once into a table so that the pixel loop needs only a lookup and a
 * linear blend. Outside the points' range the curve continues as a straight line with its end
 * slope. Points all on the diagonal, or any that is not finite, return the image unchanged.
 */
#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Render/PerceptualValues.h"
#include "Render/PhotoFilters.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace quill::filters {

namespace {

// The curve sampled on 0…1 for the pixel loop, with its end slopes for values
// outside the points' range.
struct SampledCurve {
    static constexpr int kSteps = 1024;
    // One entry more than there are steps, so that table[i + 1] exists for the last step.
    float table[kSteps + 1];
    float x0, y0, slope0, x1, y1, slope1;

    float operator()(float v) const {
        if (v < x0) return y0 + slope0 * (v - x0);
        if (v > x1) return y1 + slope1 * (v - x1);
        const float f = v * kSteps;
        // At v = 1, f is 1024 and i is held at 1023, so the fraction is 1 and the result is
        // table[1024].
        const int i = std::clamp(int(f), 0, kSteps - 1);
        return table[i] + (table[i + 1] - table[i]) * (f - float(i));
    }
};

// Fritsch–Carlson monotone cubic Hermite through the points (x strictly increasing).
class MonotoneCubic {
public:
    MonotoneCubic(std::vector<double> x, std::vector<double> y) : x_(std::move(x)), y_(std::move(y)) {
        const std::size_t n = x_.size();
        m_.assign(n, 0);
        if (n < 2) return;
        std::vector<double> d(n - 1);
        // Strictly increasing x keeps this divisor above 0.
        for (std::size_t i = 0; i + 1 < n; ++i) d[i] = (y_[i + 1] - y_[i]) / (x_[i + 1] - x_[i]);
        m_[0] = d[0];
        m_[n - 1] = d[n - 2];
        // Where the slope changes sign or is flat on one side, the point is a local extreme or the
        // edge of a plateau; a zero tangent there stops the cubic from overshooting it.
        for (std::size_t i = 1; i + 1 < n; ++i) m_[i] = d[i - 1] * d[i] <= 0 ? 0 : (d[i - 1] + d[i]) / 2;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (d[i] == 0) {
                m_[i] = m_[i + 1] = 0;
                continue;
            }
            const double a = m_[i] / d[i], b = m_[i + 1] / d[i], s = a * a + b * b;
            // Tangents too steep for their segment would make the cubic turn back, so the pair is
            // shrunk onto a circle of radius 3: a = 4, b = 3 gives s = 25, t = 0.6 and the ratios
            // 2.4 and 1.8.
            if (s > 9) {
                const double t = 3 / std::sqrt(s);
                m_[i] = t * a * d[i];
                m_[i + 1] = t * b * d[i];
            }
        }
    }
    double operator()(double v) const {
        const std::size_t n = x_.size();
        if (n == 1) return y_[0];
        std::size_t i = std::size_t(std::upper_bound(x_.begin(), x_.end(), v) - x_.begin());
        // Turns the first point right of v into the index of the segment holding v. With x at 0,
        // 0.25, 0.5, 0.75 and 1, v = 0.5 finds 3 and gives segment 2; v = 1 finds 5, is held at 4
        // and gives segment 3.
        i = std::clamp<std::size_t>(i, 1, n - 1) - 1;
        const double h = x_[i + 1] - x_[i], t = std::clamp((v - x_[i]) / h, 0.0, 1.0);
        const double t2 = t * t, t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * y_[i] + (t3 - 2 * t2 + t) * h * m_[i] + (-2 * t3 + 3 * t2) * y_[i + 1] +
               (t3 - t2) * h * m_[i + 1];
    }
    double startSlope() const { return x_.size() > 1 ? m_.front() : 0; }
    double endSlope() const { return x_.size() > 1 ? m_.back() : 0; }

private:
    std::vector<double> x_, y_, m_;
};

}  // namespace

Image toneCurve(const Image& image, const std::array<Point, 5>& points) {
    if (image.isEmpty()) return image;
    bool identity = true;
    for (const Point& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return image;
        identity = identity && p.x == p.y;
    }
    if (identity) return image;
    FilterTrace::record("toneCurve", {{"point0", {points[0].x, points[0].y}},
                                      {"point1", {points[1].x, points[1].y}},
                                      {"point2", {points[2].x, points[2].y}},
                                      {"point3", {points[3].x, points[3].y}},
                                      {"point4", {points[4].x, points[4].y}}});
    std::array<Point, 5> sorted = points;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    std::vector<double> xs, ys;
    // Keeps the first of several points sharing an x, which after the stable sort is the one
    // earliest in `points`. This gives MonotoneCubic the strictly increasing x it divides by.
    for (const Point& p : sorted)
        if (xs.empty() || p.x > xs.back()) xs.push_back(p.x), ys.push_back(p.y);
    const MonotoneCubic curve(xs, ys);

    auto sampled = std::make_shared<SampledCurve>();
    // Samples beyond the end points hold the end value, since the cubic clamps its position;
    // SampledCurve returns its straight lines there instead.
    for (int i = 0; i <= SampledCurve::kSteps; ++i) sampled->table[i] = float(curve(double(i) / SampledCurve::kSteps));
    sampled->x0 = float(xs.front()), sampled->y0 = float(ys.front()), sampled->slope0 = float(curve.startSlope());
    sampled->x1 = float(xs.back()), sampled->y1 = float(ys.back()), sampled->slope1 = float(curve.endSlope());
    // The function holds a share of the table, so the samples live as long as the returned image
    // may need them.
    return applyColorFunction(image, [sampled](float* p, int n, std::int64_t, std::int64_t) {
        const SampledCurve& c = *sampled;
        // Steps four floats per pixel and changes the first three; alpha stays as it was.
        for (int i = 0; i < n; ++i, p += 4)
            for (int k = 0; k < 3; ++k) p[k] = fromPerceptual(c(toPerceptual(p[k])));
    });
}

}  // namespace quill::filters
