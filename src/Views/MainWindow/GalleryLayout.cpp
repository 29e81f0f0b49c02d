/*
 * Turns a grid width, a thumbnail size and a spacing into the gallery's column layout, then works
 * out where a cell lies, which cell a point hits and which cells a vertical range shows. The
 * GalleryGeometry constructor bounds those three numbers once, and its methods read the stored
 * results, so cell positions and hit testing agree. Cells fill each row from the left, with index
 * = row · columns + column.
 */
#include "Views/MainWindow/GalleryLayout.h"

#include "Render/RenderValues.h"

#include <algorithm>
#include <cmath>

namespace quill {

double galleryThumbSize(std::optional<double> stored) {
    if (!stored || !std::isfinite(*stored)) return kGalleryDefaultThumbSize;
    return std::clamp(*stored, kGalleryMinThumbSize, kGalleryMaxThumbSize);
}

int galleryThumbSizeRounded(double thumbSize) {
    return int(roundedInteger(thumbSize, std::int64_t(kGalleryMinThumbSize), std::int64_t(kGalleryMaxThumbSize),
                              std::int64_t(kGalleryDefaultThumbSize)));
}

// Finds the largest n with n·c + (n − 1)·s ≤ w, hence the extra s in the dividend. Width 700,
// thumbnail 128, spacing 16: c = 140, w = 668, 684 ÷ 156 = 4.38, so 4 columns.
int galleryColumnCount(double areaWidth, double thumbSize, double spacing) {
    const double c = galleryThumbSize(thumbSize) + 12;
    const double s = std::isfinite(spacing) ? std::max(spacing, 0.0) : 0.0;
    const double w = std::isfinite(areaWidth) ? areaWidth - 2 * kGalleryInset : 0.0;
    // Bounded: at most (a finite width + s) / c, and a huge width is capped first.
    const double count = std::floor((std::clamp(w, c, 1e7) + s) / (c + s));
    return std::max(1, int(count));
}

// The initializer of columns reads the members thumbSize and spacing, so both must stay declared
// before it.
GalleryGeometry::GalleryGeometry(double areaWidth, double thumb, double gridSpacing, double lineHeight)
    : thumbSize(galleryThumbSize(thumb)),
      spacing(std::isfinite(gridSpacing) ? std::max(gridSpacing, 0.0) : 0.0),
      nameLineHeight(lineHeight),
      columns(galleryColumnCount(areaWidth, thumbSize, spacing)) {
    const double w = std::isfinite(areaWidth) ? areaWidth - 2 * kGalleryInset : 0.0;
    columnWidth = std::max(thumbSize + 12, (w - (columns - 1) * spacing) / columns);
}

double GalleryGeometry::contentHeight(int itemCount) const {
    const int rows = rowCount(itemCount);
    if (rows == 0) return 2 * kGalleryInset;
    return 2 * kGalleryInset + rows * rowHeight() + (rows - 1) * spacing;
}

QRectF GalleryGeometry::cellRect(int index) const {
    const int row = index / columns;
    const int column = index % columns;
    const double left = kGalleryInset + column * (columnWidth + spacing) + (columnWidth - blockSize()) / 2;
    const double top = kGalleryInset + row * (rowHeight() + spacing);
    return {left, top, blockSize(), rowHeight()};
}

QRectF GalleryGeometry::blockRect(int index) const {
    const QRectF cell = cellRect(index);
    return {cell.left(), cell.top(), blockSize(), blockSize()};
}

int GalleryGeometry::indexAt(QPointF point, int itemCount) const {
    const double y = point.y() - kGalleryInset;
    const double x = point.x() - kGalleryInset;
    if (y < 0 || x < 0) return -1;
    // Dividing by the pitch gives one candidate cell; the cellRect() test at the end rejects
    // points in gaps or beside a centred cell.
    const int row = int(y / (rowHeight() + spacing));
    const int column = int(x / (columnWidth + spacing));
    if (column >= columns) return -1;
    const qint64 index = qint64(row) * columns + column;
    if (index >= itemCount) return -1;
    return cellRect(int(index)).contains(point) ? int(index) : -1;
}

std::pair<int, int> GalleryGeometry::visibleRange(double top, double bottom, int itemCount) const {
    const int rows = rowCount(itemCount);
    if (rows == 0 || bottom <= top) return {0, 0};
    const double pitch = rowHeight() + spacing;
    // Counts the rows that end at or above top. With rows 170 high and a pitch of 186, the range
    // 200 to 400 gives first = 1 and last = 3.
    const int first = std::clamp(int(std::floor((top - kGalleryInset - rowHeight()) / pitch)) + 1, 0, rows);
    const int last = std::clamp(int(std::ceil((bottom - kGalleryInset) / pitch)), first, rows);
    return {first * columns, std::min(last * columns, itemCount)};
}

std::optional<QString> galleryScrollTarget(const QSet<QString>& selected, const std::vector<ImageFileItem>& listed) {
    if (selected.size() == 1) return *selected.begin();
    for (const auto& item : listed) {
        if (selected.contains(item.id)) return item.id;
    }
    return std::nullopt;
}

}  // namespace quill
