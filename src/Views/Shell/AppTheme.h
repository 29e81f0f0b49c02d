#pragma once
#include <QColor>
#include <QFont>
#include <QPalette>

// The application's palette: warm paper greys in the light appearance, near-black
// greys in the dark one, a green accent and a warm yellow highlight, serif titles.
// Each colour has a dark and a light sRGB variant; a view resolves it against the
// palette it draws with (resolve(widget->palette())), so a window that
// applyAppearance() switched gets the variant of its own setting.
//
//   member            dark                      light
//   windowBackground  0.173 0.173 0.18          0.97 0.96 0.94
//   surface           0.11 0.11 0.118           0.93 0.91 0.87
//   surfaceDeep       0 0 0                     0.86 0.84 0.79
//   textPrimary       0.96 0.96 0.97            0.14 0.15 0.14
//   textSecondary     0.63 0.63 0.65            0.35 0.36 0.34
//   accent            0.30 0.58 0.42            0.18 0.42 0.29
//   cardFill          white, alpha 0.08         white, alpha 0.55
//   hairline          white, alpha 0.10         black, alpha 0.08
//   highlight         0.90 0.68 0.12 in both
//   columnBackdrop    windowBackground at alpha 0.85, behind the translucent columns
//
// The main window's background runs from surface (top leading) to surfaceDeep
// (bottom trailing). Constants; any thread.
namespace quill {

struct DynamicColor {
    QColor dark;
    QColor light;
    QColor resolve(bool isDark) const { return isDark ? dark : light; }
    QColor resolve(const QPalette& palette) const;
};

namespace AppTheme {

// True when the palette's window colour has a lightness below 128, so a
// high-contrast dark theme gets the dark variants too.
bool isDark(const QPalette& palette);

DynamicColor windowBackground();
DynamicColor surface();
DynamicColor surfaceDeep();
DynamicColor textPrimary();
DynamicColor textSecondary();
DynamicColor accent();
DynamicColor cardFill();
DynamicColor hairline();
DynamicColor highlight();
DynamicColor columnBackdrop();

// Names other views use for the same colours.
inline DynamicColor well() { return surface(); }
inline DynamicColor fieldBackground() { return surface(); }
inline DynamicColor shade() { return surfaceDeep(); }
inline DynamicColor ink() { return textPrimary(); }
inline DynamicColor primaryText() { return textPrimary(); }
inline DynamicColor inkMuted() { return textSecondary(); }
inline DynamicColor secondaryText() { return textSecondary(); }
inline DynamicColor raised() { return windowBackground(); }
inline DynamicColor flashAmber() { return highlight(); }

// Fonts relative to the application font: large title ≈ 2×, serif, semibold;
// title ≈ 1.3×, serif, medium; title3 ≈ 1.15×, semibold; body as is;
// subheadline ≈ 0.92×; caption ≈ 0.85×. Qt 6.4 cannot ask for tabular digits; the
// default sans fonts have equal-width digits already. Main thread.
QFont largeTitleFont();
QFont titleFont();
QFont title3Font();
QFont bodyFont();
QFont subheadlineFont();
QFont captionFont();

// A whole widget palette of one variant, for the Fusion style: window, base and
// button colours from the backgrounds, texts from textPrimary, Highlight =
// accent, disabled texts = textSecondary.
QPalette palette(bool dark);

}  // namespace AppTheme
}  // namespace quill
