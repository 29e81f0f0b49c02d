#include "Render/Vignette.h"

#include "Platform/Imaging/Filters.h"

#include <algorithm>
#include <cmath>

namespace quill {

Image applyVignette(const Image& image, double amount) {
    if (!(amount > 0)) return image;
    const double v = std::min(amount, 1.0);
    if (v <= 0.001) return image;
    const Rect e = image.extent();
    if (image.isEmpty() || e.isInfinite() || e.width <= 8 || e.height <= 8) return image;

    const double r = std::min(e.width, e.height) * 0.5;
    const double d = std::hypot(e.width, e.height) * 0.5;
    const double r0 = (0.88 - 0.06 * v) * r;
    const double r1 = (0.98 + 0.02 * v) * d;
    const double g = 1 - (0.12 + 0.2 * v);
    const Image gradient = filters::radialGradient({e.midX(), e.midY()}, std::max(1.0, r0), std::max(r1, r0 + 1),
                                                   colorFromSRGB(1, 1, 1), colorFromSRGB(g, g, g))
                               .cropped(e);
    if (gradient.isEmpty()) return image;
    const Image composite = filters::multiplyCompositing(image, gradient).cropped(e);
    return composite.isEmpty() ? image : composite;
}

}  // namespace quill
