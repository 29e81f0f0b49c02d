#pragma once
#include "Views/Shell/AppTheme.h"

#include <QString>

#include <optional>

class QHBoxLayout;
class QLabel;
class QWidget;

// Pieces the headers of the gallery column and the filmstrip share. Main thread.
namespace quill {

class FilmstripSortPicker;

// A label in the caption font (semibold when asked) whose text is `color`,
// resolved against the label's palette now and whenever the appearance changes.
QLabel* captionLabel(QWidget* parent, const DynamicColor& color, bool semibold);

// The title of a listing: the last path component of the selected folder (the
// whole path for a root such as "/"), else the localised "mac.photos".
QString listingTitle(const std::optional<QString>& folder);

// The header's end: a muted "mac.filmstripSortBy" caption, the sort picker and
// the (muted, still empty) photo count, appended to `row`; children of `header`.
struct SortAndCount {
    FilmstripSortPicker* picker;
    QLabel* count;
};
SortAndCount addSortAndCount(QHBoxLayout* row, QWidget* header);

}  // namespace quill
