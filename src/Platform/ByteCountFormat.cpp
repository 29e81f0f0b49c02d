/*
 * Scales a byte count by thousands to the unit that suits it and fills in the localised text for
 * that unit. Zero and counts below 1000 leave early with texts of their own.
 */
#include "Platform/ByteCountFormat.h"

#include "Platform/L10n.h"
#include "Platform/NumberFormat.h"

#include <QLocale>

#include <cmath>

namespace quill {

QString formatByteCountFileStyle(std::int64_t byteCount) {
    if (byteCount == 0) return L10n::text("byteCount.zero");
    // Taking the magnitude as a double avoids the overflow that negating the smallest 64-bit
    // integer would cause.
    const double magnitude = std::fabs(double(byteCount));
    const QString sign = byteCount < 0 ? QLocale().negativeSign() : QString();
    if (magnitude < 1000) {
        const QString number = sign + formatGroupedInteger(std::int64_t(magnitude));
        return L10n::format(magnitude == 1 ? "byteCount.byte" : "byteCount.bytes", number);
    }
    static const char* const units[] = {"byteCount.kb", "byteCount.mb", "byteCount.gb", "byteCount.tb",
                                        "byteCount.pb", "byteCount.eb"};
    static const int fractionDigits[] = {0, 1, 2, 2, 2, 2};
    int unit = 0;
    double value = magnitude / 1000;
    // Move up while the number, as it would be shown, reaches 1000 of this unit.
    const auto reachesThousand = [&] {
        const double scale = std::pow(10.0, fractionDigits[unit]);
        return std::round(value * scale) >= 1000 * scale;
    };
    // 999500 bytes are 999.5 KB, which rounds to 1000, so the loop moves on to 0.9995 MB, shown
    // with one digit as 1. The bound of 5 keeps the index inside both tables.
    while (unit < 5 && reachesThousand()) {
        value /= 1000;
        ++unit;
    }
    return L10n::format(units[unit], sign + formatDecimal(value, fractionDigits[unit]));
}

}  // namespace quill
