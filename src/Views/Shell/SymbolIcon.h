#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Icons named by system symbol names ("checkmark", "chevron.up.chevron.down",
// "paintbrush.pointed", …). Each name is a 24×24 line drawing in the resources,
// ":/icons/<name>.svg", drawn with `currentColor` strokes and fills; the helper
// replaces currentColor by the colour asked for, so one drawing serves every
// appearance and state.
//
// A name without a drawing gives a null icon and pixmap (and logs it once), never
// a crash: a view shows its text label alone then. Rendered pixmaps are cached
// per name, colour, size and device pixel ratio. Main thread only (QPixmap).
namespace quill::SymbolIcon {

// True when the resources hold a drawing for `name`.
bool exists(const QString& name);

// The drawing of `name` in `color`, `logicalSize` points square, rendered for
// `devicePixelRatio` (the pixmap's own ratio is set to it).
QPixmap pixmap(const QString& name, const QColor& color, int logicalSize, qreal devicePixelRatio = 1.0);

// An icon of `name`: `color` for the normal state; the disabled one is drawn in
// `disabledColor` (else `color`) at 40 % of its opacity, so a disabled button
// looks disabled even when both colours are close, as the two inks are in the
// dark appearance. Rendered at the sizes Qt asks for.
QIcon icon(const QString& name, const QColor& color, const QColor& disabledColor = QColor());

}  // namespace quill::SymbolIcon
