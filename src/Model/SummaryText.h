#pragma once
#include <QString>

// Pieces shared by the one-line summaries of profile steps.
namespace quill::SummaryText {

// Between the parts of a summary: space, middle dot, space.
inline QString separator() { return QStringLiteral(" \u00B7 "); }
// Between width and height, and after a factor: the multiplication sign.
inline QString timesSign() { return QStringLiteral("\u00D7"); }

// The whole number nearest to `x` (halves away from zero), in plain decimal
// digits; any finite value is written in full, however large.
QString nearestInteger(double x);

}  // namespace quill::SummaryText
