/*
 * Writes numbers as text for the default locale. formatDecimal() rounds the shortest decimal text
 * of the magnitude as a string, and only then puts in the locale's digits, decimal point and sign.
 * Grouped integers go straight to QLocale.
 */
#include "Platform/NumberFormat.h"

#include <QList>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace quill {
namespace {

// Rounds the fixed-notation decimal text "d…d[.d…d]" (no sign) to at most `digits`
// fraction digits, half to even, and drops trailing fraction zeros.
QString roundDecimalText(const QString& text, int digits) {
    QString integral = text.section(QLatin1Char('.'), 0, 0);
    QString fraction = text.section(QLatin1Char('.'), 1, 1);
    if (fraction.size() > digits) {
        const QString rest = fraction.mid(digits);
        fraction.truncate(digits);
        // Both parts are joined so that a carry can cross the point: 9.996 to two digits gives
        // "999", which becomes "1000" and is split again into "10" and "00".
        QString all = integral + fraction;
        const QChar first = rest.front();
        const bool restBeyondHalf = rest.mid(1).contains(QRegularExpression(QStringLiteral("[1-9]")));
        const bool lastIsOdd = (all.back().digitValue() % 2) == 1;
        // On an exact half the last kept digit decides: 0.135 goes up to 0.14 as 3 is odd, 0.145
        // stays at 0.14 as 4 is even.
        const bool up = first > QLatin1Char('5') || (first == QLatin1Char('5') && (restBeyondHalf || lastIsOdd));
        if (up) {
            int i = int(all.size()) - 1;
            while (i >= 0 && all[i] == QLatin1Char('9')) all[i--] = QLatin1Char('0');
            if (i >= 0) all[i] = QChar(all[i].unicode() + 1);
            else all.prepend(QLatin1Char('1'));
        }
        integral = all.left(all.size() - digits);
        fraction = all.right(digits);
    }
    while (!fraction.isEmpty() && fraction.back() == QLatin1Char('0')) fraction.chop(1);
    return fraction.isEmpty() ? integral : integral + QLatin1Char('.') + fraction;
}

// The ASCII digits of `text` in the locale's digits, with its decimal point.
QString localizedDigits(const QString& text, const QLocale& locale) {
    // The zero is taken as a code point because some scripts' digits need two UTF-16 units; the
    // other digits follow it in order.
    const QList<uint> zero = locale.zeroDigit().toUcs4();
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('.')) {
            out += locale.decimalPoint();
        } else {
            const char32_t digit[] = {char32_t(zero.value(0, '0') + (c.unicode() - '0'))};
            out += QString::fromUcs4(digit, 1);
        }
    }
    return out;
}

}  // namespace

QString formatDecimal(double value, int maxFractionDigits) {
    const QLocale locale;
    if (!std::isfinite(value)) return locale.toString(value);
    const int digits = maxFractionDigits < 0 ? 0 : maxFractionDigits;
    const QString shortest = QString::number(std::fabs(value), 'f', QLocale::FloatingPointShortest);
    const QString rounded = roundDecimalText(shortest, digits);
    // Tested before the digits are localized, since the pattern knows only ASCII ones. With two
    // digits -0.004 rounds to "0" and loses its sign.
    const bool isZero = !rounded.contains(QRegularExpression(QStringLiteral("[1-9]")));
    const QString text = localizedDigits(rounded, locale);
    return (value < 0 && !isZero) ? locale.negativeSign() + text : text;
}

QString formatGroupedInteger(std::int64_t value) {
    QLocale locale;
    // Changes a local copy, so the default locale keeps its own options.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(qlonglong(value));
}

}  // namespace quill
