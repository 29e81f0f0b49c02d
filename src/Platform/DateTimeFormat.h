#pragma once
#include <QDateTime>
#include <QLocale>
#include <QString>

// Dates and times in a locale's own styles, as the user expects to read them. QLocale
// knows only a short and a long date form; the medium form ("Jul 4, 2019",
// "04.07.2019") and the locale's way of joining date and time come from ICU's CLDR
// data.
//
// The date is shown in this device's time zone. A narrow no-break space that some
// locales put before the day period ("3:30 PM") is written as a plain space.
// Threads: any; each call builds its own ICU formatter. Failure (a locale ICU does
// not know) falls back to ICU's root data; an invalid date gives an empty string.
namespace quill {

enum class DateTimeStyle { none, shortStyle, mediumStyle, longStyle };

QString formatDateTime(const QDateTime& dateTime, DateTimeStyle dateStyle, DateTimeStyle timeStyle,
                       const QLocale& locale = QLocale());

}  // namespace quill
