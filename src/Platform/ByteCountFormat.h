#pragma once
#include <QString>

#include <cstdint>

// A file size as the user reads it in a file manager: decimal units (1 KB = 1000
// bytes), the unit chosen so that the number stays below 1000, kilobytes with no
// fraction digit, megabytes with at most one and larger units with at most two
// (trailing zeros dropped), numbers in the current locale (formatDecimal).
// 0 gives "Zero KB", 1 "1 byte", 999 "999 bytes", 1500 "2 KB", 2'345'678 "2.3 MB";
// a negative count is written like its magnitude with the locale's minus sign.
// Texts come from the localisation tables ("byteCount.*"). Pure; any thread.
namespace quill {

QString formatByteCountFileStyle(std::int64_t byteCount);

}  // namespace quill
