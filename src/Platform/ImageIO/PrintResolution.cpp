/*
 * Puts both DPI properties through one type and range check, and yields a resolution only if both
 * pass.
 */
#include "Platform/ImageIO/PrintResolution.h"

#include <cmath>

namespace quill::imageio {
namespace {

std::optional<double> dotsPerInchValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: break;
    default: return std::nullopt;
    }
    const double v = value.toDouble();
    // The upper bound is inclusive: 4294967295 passes, while 0, -72 and NaN do not.
    if (!std::isfinite(v) || !(v > 0) || v > kMaxPrintResolution) return std::nullopt;
    return v;
}

}  // namespace

std::optional<PrintResolution> printResolution(const ImageProperties& properties) {
    const auto x = dotsPerInchValue(properties.value(ImageProperty::dpiWidth));
    const auto y = dotsPerInchValue(properties.value(ImageProperty::dpiHeight));
    if (!x || !y) return std::nullopt;
    return PrintResolution{*x, *y};
}

}  // namespace quill::imageio
