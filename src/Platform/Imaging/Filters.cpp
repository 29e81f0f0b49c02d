/*
 * Adds colour, sharpening, compositing and gradient steps to an image. Where a function tests for
 * a case with nothing to do, the test comes before its FilterTrace::record call, so an early
 * return leaves no entry of its own. The matrix and the unsharp mask are passed on to their own
 * builders; the others give pointKernel a row function that fills count × 4 floats and captures
 * plain values only. The compositing arithmetic takes pixels as premultiplied RGBA.
 */
#include "Platform/Imaging/Filters.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Kernel.h"

#include <algorithm>
#include <cmath>

namespace quill::filters {

Image colorMatrix(const Image& image, const ColorMatrix& m) {
    if (m.isIdentity() || image.isEmpty()) return image;
    FilterTrace::record("colorMatrix", {{"r", {m.r[0], m.r[1], m.r[2], m.r[3]}},
                                        {"g", {m.g[0], m.g[1], m.g[2], m.g[3]}},
                                        {"b", {m.b[0], m.b[1], m.b[2], m.b[3]}},
                                        {"a", {m.a[0], m.a[1], m.a[2], m.a[3]}},
                                        {"bias", {m.bias[0], m.bias[1], m.bias[2], m.bias[3]}}});
    return applyColorMatrix(image, m);
}

Image unsharpMask(const Image& image, double radius, double intensity) {
    // The negated comparison also catches a NaN radius. A negative intensity is let through.
    if (image.isEmpty() || !(radius > 0) || intensity == 0 || !std::isfinite(radius) || !std::isfinite(intensity))
        return image;
    FilterTrace::record("unsharpMask", {{"radius", {radius}}, {"intensity", {intensity}}});
    return imaging::makeUnsharpMask(image, radius, float(intensity));
}

Image dissolve(const Image& input, const Image& target, double time) {
    if (!std::isfinite(time)) return input;
    // Clamping as float before the two tests means that 1.5, or a double that rounds to 1, returns
    // the target itself with no kernel added.
    const float t = std::clamp(float(time), 0.f, 1.f);
    if (t == 0) return input;
    if (t == 1) return target;
    FilterTrace::record("dissolve", {{"time", {time}}});
    return pointKernel({input, target}, input.extent().united(target.extent()),
                       [t](PointInputs in, float* out, int count, std::int64_t, std::int64_t) {
                           for (int i = 0; i < count * 4; ++i) out[i] = in[0][i] + (in[1][i] - in[0][i]) * t;
                       });
}

Image multiplyCompositing(const Image& input, const Image& background) {
    // Agrees with the formula below: with s and sa at 0 it reduces to b.
    if (input.isEmpty()) return background;
    if (background.isEmpty()) return input;
    FilterTrace::record("multiplyCompositing");
    return pointKernel({input, background}, input.extent().united(background.extent()),
                       [](PointInputs in, float* out, int count, std::int64_t, std::int64_t) {
                           const float* s = in[0];
                           const float* b = in[1];
                           // Multiplies where both images cover and keeps each one where the other
                           // does not. With s = 0.2 at alpha 0.5 over b = 0.6 at alpha 1, the
                           // colour is 0.12 + 0 + 0.3 = 0.42. The same formula on alpha gives sa +
                           // ba − sa·ba, here 1.
                           for (int i = 0; i < count * 4; i += 4) {
                               const float sa = s[i + 3], ba = b[i + 3];
                               for (int c = 0; c < 4; ++c)
                                   out[i + c] = s[i + c] * b[i + c] + s[i + c] * (1 - ba) + b[i + c] * (1 - sa);
                           }
                       });
}

Image maximumCompositing(const Image& input, const Image& background) {
    if (input.isEmpty()) return background;
    if (background.isEmpty()) return input;
    FilterTrace::record("maximumCompositing");
    return pointKernel({input, background}, input.extent().united(background.extent()),
                       [](PointInputs in, float* out, int count, std::int64_t, std::int64_t) {
                           // Alpha takes its maximum too, so colour that did not exceed alpha in
                           // either input does not exceed it in the result.
                           for (int i = 0; i < count * 4; ++i) out[i] = std::max(in[0][i], in[1][i]);
                       });
}

Image blendWithMask(const Image& input, const Image& background, const Image& mask) {
    FilterTrace::record("blendWithMask");
    // The extent leaves out the mask's, so a mask reaching further than both images does not
    // enlarge the result.
    return pointKernel({input, background, mask}, input.extent().united(background.extent()),
                       [](PointInputs in, float* out, int count, std::int64_t, std::int64_t) {
                           const float* s = in[0];
                           const float* b = in[1];
                           const float* m = in[2];
                           for (int i = 0; i < count * 4; i += 4) {
                               // The weights add up to 1, so a white mask gives t = 1 and the
                               // input, and black gives the background. The mask's alpha is not
                               // read, and t is not clamped: mask values above 1 extrapolate past
                               // the input.
                               const float t = 0.2126f * m[i] + 0.7152f * m[i + 1] + 0.0722f * m[i + 2];
                               for (int c = 0; c < 4; ++c) out[i + c] = b[i + c] + (s[i + c] - b[i + c]) * t;
                           }
                       });
}

Image radialGradient(Point center, double radius0, double radius1, const Color& c0, const Color& c1) {
    if (!std::isfinite(center.x) || !std::isfinite(center.y) || !std::isfinite(radius0) || !std::isfinite(radius1))
        return Image();
    FilterTrace::record("radialGradient", {{"center", {center.x, center.y}},
                                           {"radius0", {radius0}},
                                           {"radius1", {radius1}},
                                           {"color0", {c0[0], c0[1], c0[2], c0[3]}},
                                           {"color1", {c1[0], c1[1], c1[2], c1[3]}}});
    // Colours are premultiplied before they are mixed, so a transparent end adds no tint: halfway
    // from opaque red to transparent white is (0.5, 0, 0, 0.5).
    const float p0[4] = {c0[0] * c0[3], c0[1] * c0[3], c0[2] * c0[3], c0[3]};
    const float p1[4] = {c1[0] * c1[3], c1[1] * c1[3], c1[2] * c1[3], c1[3]};
    struct Params {
        double cx, cy, r0, span;
        float p0[4], p1[4];
    } params{center.x, center.y, radius0, radius1 - radius0, {p0[0], p0[1], p0[2], p0[3]}, {p1[0], p1[1], p1[2], p1[3]}};
    // The gradient covers the infinite plane, so it needs a crop before anything that requires a
    // finite extent. The parameters are captured by copy because the row function outlives this
    // call.
    return pointKernel({}, Rect::infinite(),
                       [params](PointInputs, float* out, int count, std::int64_t x0, std::int64_t y) {
                           // Distances are measured from pixel centres, half a pixel in from the
                           // integer coordinates.
                           const double dy = double(y) + 0.5 - params.cy;
                           for (int i = 0; i < count; ++i, out += 4) {
                               const double dx = double(x0 + i) + 0.5 - params.cx;
                               const double d = std::sqrt(dx * dx + dy * dy);
                               // t is 0 at radius0 and 1 at radius1, even when radius1 is the
                               // smaller: with radii 10 and 0, d = 5 gives −5 / −10 = 0.5. Equal
                               // radii would divide by zero, so they make a hard edge, where a
                               // distance equal to the radius already takes the second colour.
                               float t;
                               if (params.span == 0)
                                   t = d < params.r0 ? 0.f : 1.f;
                               else
                                   t = float(std::clamp((d - params.r0) / params.span, 0.0, 1.0));
                               for (int c = 0; c < 4; ++c) out[c] = params.p0[c] + (params.p1[c] - params.p0[c]) * t;
                           }
                       });
}

}  // namespace quill::filters
