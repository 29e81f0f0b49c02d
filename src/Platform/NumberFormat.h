#pragma once
#include <QString>

#include <cstdint>

// Numbers written for the user's current locale (QLocale's default).
//
// formatDecimal(x, n): no grouping separators, 0 … n fraction digits (trailing zeros
// dropped), rounded half to even on the shortest decimal text of x — so 0.125 with
// two digits gives "0.12" and 2.675 gives "2.68" (QLocale alone rounds half away
// from zero on the binary value). A result that rounds to zero carries no sign.
// Not-a-number and infinities give QLocale's own text ("nan", "inf", "-inf").
//
// formatGroupedInteger(n): the locale's grouping separators ("4,032"; German "4.032").
//
// Pure functions; any thread.
namespace quill {

QString formatDecimal(double value, int maxFractionDigits);
QString formatGroupedInteger(std::int64_t value);

}  // namespace quill
