#include "Model/SummaryText.h"

#include <cmath>

namespace quill::SummaryText {

QString nearestInteger(double x) {
    const double rounded = std::round(x);
    // Beyond ±2^63 the value has no 64-bit form; printf writes every digit.
    if (std::fabs(rounded) < 9.2e18) return QString::number(static_cast<qint64>(rounded));
    return QString::asprintf("%.0f", rounded);
}

}  // namespace quill::SummaryText
