#pragma once
#include "Library/ImageFileItem.h"

#include <QRectF>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

// The gallery grid's numbers, apart from any widget.
//
// Thumbnail edge t: the stored size setting clamped to 64…256; an absent or
// non-finite value counts as 128 (never converted to an integer unguarded). The
// setting itself is never rewritten by reading it. Derived sizes:
//   minimum cell width  c = t + 12
//   thumbnail block     t + 8 square (the image inset 4 on every side)
//   name width          t + 8, two lines under the block, 6 apart
// Columns for a grid area `width` wide with spacing s and an inset of 16 on
// every side: max(1, ⌊(max(width − 32, c) + s) ÷ (c + s)⌋); each column is
// (width − 32 − (n − 1)·s) ÷ n wide (at least c) and a cell is centred in it.
// Rows are s apart. Non-finite widths count as 0.
//
// Pure; any thread.
namespace quill {

inline const QString galleryThumbSizeKey = QStringLiteral("quillmarrow.mac.galleryThumbSize.v1");
inline constexpr double kGalleryDefaultThumbSize = 128;
inline constexpr double kGalleryMinThumbSize = 64;
inline constexpr double kGalleryMaxThumbSize = 256;
inline constexpr double kGalleryInset = 16;

double galleryThumbSize(std::optional<double> stored);
// t rounded to a whole number, halves away from zero (the slider's value).
int galleryThumbSizeRounded(double thumbSize);
int galleryColumnCount(double areaWidth, double thumbSize, double spacing);

struct GalleryGeometry {
    double thumbSize = kGalleryDefaultThumbSize;
    double spacing = 16;
    double nameLineHeight = 14;  // one line of the caption font
    int columns = 1;
    double columnWidth = 0;

    GalleryGeometry(double areaWidth, double thumbSize, double spacing, double nameLineHeight);
    double blockSize() const { return thumbSize + 8; }
    double rowHeight() const { return blockSize() + 6 + 2 * nameLineHeight; }
    int rowCount(int itemCount) const { return itemCount <= 0 ? 0 : (itemCount + columns - 1) / columns; }
    // The grid's full height for `itemCount` cells, insets included.
    double contentHeight(int itemCount) const;
    // Cell `index` in grid coordinates (0 at the grid's top): the block and the name, t + 8 wide.
    QRectF cellRect(int index) const;
    QRectF blockRect(int index) const;
    // The cell at a grid point, or -1 (gaps between cells hit nothing).
    int indexAt(QPointF point, int itemCount) const;
    // The first and one past the last index of the rows meeting [top, bottom).
    std::pair<int, int> visibleRange(double top, double bottom, int itemCount) const;
};

// Where the grid scrolls to keep the selection in view: the one selected photo;
// else the first listed item whose id is selected; none when no listed item is.
std::optional<QString> galleryScrollTarget(const QSet<QString>& selected, const std::vector<ImageFileItem>& listed);

}  // namespace quill
