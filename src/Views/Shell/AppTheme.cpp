/*
 * Supplies the dark and light colour pairs, the scaled fonts and a complete widget palette built
 * from them. A pair is turned into one colour either by an explicit flag or by the lightness of a
 * palette's window colour. Because palette() sets Window from windowBackground, a widget carrying
 * that palette resolves later colours to the same variant. Fonts are derived from the application
 * font on each call, so they reflect its value at that moment.
 */
#include "Views/Shell/AppTheme.h"

#include <QApplication>

namespace quill {
namespace {

// Takes red, green, blue and alpha of the dark variant first, then of the light one, each from 0
// to 1.
DynamicColor dynamicColor(double dr, double dg, double db, double da, double lr, double lg, double lb, double la) {
    return {QColor::fromRgbF(float(dr), float(dg), float(db), float(da)),
            QColor::fromRgbF(float(lr), float(lg), float(lb), float(la))};
}

QFont scaled(double factor, bool serif, QFont::Weight weight) {
    QFont font = QApplication::font();
    // A QFont carries either a point size or a pixel size, and the unused one reads as -1. Pixel
    // sizes must be whole: 13 px at 1.15 gives 14.95, set as 15.
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * factor);
    else if (font.pixelSize() > 0) font.setPixelSize(qRound(font.pixelSize() * factor));
    if (serif) {
        font.setStyleHint(QFont::Serif);
        font.setFamilies({QStringLiteral("serif")});
    }
    font.setWeight(weight);
    return font;
}

}  // namespace

QColor DynamicColor::resolve(const QPalette& palette) const { return resolve(AppTheme::isDark(palette)); }

namespace AppTheme {

// Lightness runs from 0 to 255. The window colours defined below land near 45 for dark and 244 for
// light, well to either side of the threshold.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

DynamicColor windowBackground() { return dynamicColor(0.173, 0.173, 0.18, 1, 0.97, 0.96, 0.94, 1); }
DynamicColor surface() { return dynamicColor(0.11, 0.11, 0.118, 1, 0.93, 0.91, 0.87, 1); }
DynamicColor surfaceDeep() { return dynamicColor(0, 0, 0, 1, 0.86, 0.84, 0.79, 1); }
DynamicColor textPrimary() { return dynamicColor(0.96, 0.96, 0.97, 1, 0.14, 0.15, 0.14, 1); }
DynamicColor textSecondary() { return dynamicColor(0.63, 0.63, 0.65, 1, 0.35, 0.36, 0.34, 1); }
DynamicColor accent() { return dynamicColor(0.30, 0.58, 0.42, 1, 0.18, 0.42, 0.29, 1); }
DynamicColor cardFill() { return dynamicColor(1, 1, 1, 0.08, 1, 1, 1, 0.55); }
DynamicColor hairline() { return dynamicColor(1, 1, 1, 0.10, 0, 0, 0, 0.08); }
DynamicColor highlight() { return dynamicColor(0.90, 0.68, 0.12, 1, 0.90, 0.68, 0.12, 1); }
DynamicColor columnBackdrop() {
    // Works on a returned copy, so windowBackground itself stays opaque.
    DynamicColor c = windowBackground();
    c.dark.setAlphaF(0.85f);
    c.light.setAlphaF(0.85f);
    return c;
}

QFont largeTitleFont() { return scaled(2.0, true, QFont::DemiBold); }
QFont titleFont() { return scaled(1.3, true, QFont::Medium); }
QFont title3Font() { return scaled(1.15, false, QFont::DemiBold); }
QFont bodyFont() { return QApplication::font(); }
// Passing the application font's own weight makes the setWeight in scaled() change nothing.
QFont subheadlineFont() { return scaled(0.92, false, QApplication::font().weight()); }
QFont captionFont() { return scaled(0.85, false, QApplication::font().weight()); }

QPalette palette(bool dark) {
    const QColor window = windowBackground().resolve(dark);
    const QColor base = surface().resolve(dark);
    const QColor text = textPrimary().resolve(dark);
    const QColor secondary = textSecondary().resolve(dark);
    const QColor accentColor = accent().resolve(dark);
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::ToolTipBase, window);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::PlaceholderText, secondary);
        p.setColor(group, QPalette::Highlight, accentColor);
        p.setColor(group, QPalette::HighlightedText, QColor(Qt::white));
        p.setColor(group, QPalette::Link, accentColor);
    }
    // Has to follow the loop, which gave the Disabled group the primary text colour as well.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, secondary);
    return p;
}

}  // namespace AppTheme
}  // namespace quill
