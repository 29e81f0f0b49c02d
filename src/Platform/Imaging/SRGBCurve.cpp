#include "Platform/Imaging/SRGBCurve.h"

namespace quill {

namespace {

// The power segments of the curve, continued to the whole of 0...1.
double encodePower(double v) { return 1.055 * std::pow(v, 1 / 2.4) - 0.055; }
double decodePower(double v) { return std::pow((v + 0.055) / 1.055, 2.4); }

}  // namespace

SRGBCurve::SRGBCurve() {
    for (int i = 0; i <= kSteps; ++i) {
        const double t = double(i) / kSteps;
        encodeTable_[i] = float(encodePower(t * t));
        decodeTable_[i] = float(decodePower(t));
    }
    encodeTable_[kSteps + 1] = encodeTable_[kSteps];
    decodeTable_[kSteps + 1] = decodeTable_[kSteps];
}

const SRGBCurve& SRGBCurve::shared() {
    static const SRGBCurve curve;
    return curve;
}

}  // namespace quill
