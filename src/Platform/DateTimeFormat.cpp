/*
 * Formats dates with ICU's locale styles while Qt does the time zone conversion. formatDateTime()
 * maps the styles, moves the local clock reading into UTC and has ICU print it as GMT.
 */
#include "Platform/DateTimeFormat.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>


#include <memory>

namespace quill {
namespace {

icu::DateFormat::EStyle icuStyle(DateTimeStyle style) {
    switch (style) {
    case DateTimeStyle::none: return icu::DateFormat::kNone;
    case DateTimeStyle::shortStyle: return icu::DateFormat::kShort;
    case DateTimeStyle::mediumStyle: return icu::DateFormat::kMedium;
    case DateTimeStyle::longStyle: return icu::DateFormat::kLong;
    }
    return icu::DateFormat::kNone;
}

}  // namespace

QString formatDateTime(const QDateTime& dateTime, DateTimeStyle dateStyle, DateTimeStyle timeStyle,
                       const QLocale& locale) {
    // With both styles none there is nothing to show, so the result is empty, as for an invalid
    // date.
    if (!dateTime.isValid() || (dateStyle == DateTimeStyle::none && timeStyle == DateTimeStyle::none)) return {};
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icuStyle(dateStyle), icuStyle(timeStyle), icu::Locale(locale.name().toLatin1().constData())));
    if (!format) return {};
    // The wall-clock fields of the local time, formatted as if they were UTC: ICU's
    // own idea of the device's zone never enters.
    const QDateTime local = dateTime.toLocalTime();
    // 15:30 local time in a UTC+2 zone becomes 15:30 UTC here, and the GMT formatter prints 15:30
    // again.
    const QDateTime fields(local.date(), local.time(), Qt::UTC);
    format->setTimeZone(*icu::TimeZone::getGMT());
    icu::UnicodeString text;
    format->format(double(fields.toMSecsSinceEpoch()), text);
    // Both string types hold UTF-16, so no conversion is needed. The length is passed because
    // ICU's buffer need not end in a NUL.
    QString result(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
    result.replace(QChar(0x202F), QLatin1Char(' '));
    return result;
}

}  // namespace quill
