/*
 * Converts between stored column widths and splitter pane sizes. Reading, restoring and saving all
 * pass through the same clamp, so a width outside the limits neither reaches the splitter nor is
 * written back.
 */
#include "Views/MainWindow/SplitColumnWidths.h"

#include <algorithm>
#include <cmath>

namespace quill {
namespace {

double clampedWidth(std::optional<double> stored, double fallback, double low, double high) {
    // The finite test matters because a NaN would pass through both min and max unchanged and
    // reach the integer rounding.
    const double value = stored && std::isfinite(*stored) ? *stored : fallback;
    return std::min(std::max(value, low), high);
}

}  // namespace

double storedSidebarWidth(std::optional<double> stored) {
    return clampedWidth(stored, kSidebarDefaultWidth, kSidebarMinWidth, kSidebarMaxWidth);
}

double storedInspectorWidth(std::optional<double> stored) {
    return clampedWidth(stored, kInspectorDefaultWidth, kInspectorMinWidth, kInspectorMaxWidth);
}

std::optional<QList<int>> restoredPaneSizes(int paneCount, int width, int handle, double sidebar, double inspector) {
    // Both widths are clamped to a few hundred, so the rounding below is safe.
    const int s = int(std::lround(storedSidebarWidth(sidebar)));
    const int i = int(std::lround(storedInspectorWidth(inspector)));
    // The sizes and the handles add up to the full width: width 1000, handle 1 and sidebar 240
    // give {240, 759}.
    if (paneCount == 2 && width > s + handle + 100) return QList<int>{s, width - s - handle};
    if (paneCount == 3 && width > s + i + 2 * handle + 100) return QList<int>{s, width - s - i - 2 * handle, i};
    return std::nullopt;
}

SavedColumnWidths columnWidthsToSave(const QList<int>& shownPaneWidths) {
    SavedColumnWidths saved;
    // 199 still counts as a usable measurement and is stored as 200 by the clamp.
    if (shownPaneWidths.size() < 2 || shownPaneWidths[0] < 199) return saved;
    saved.sidebar = storedSidebarWidth(shownPaneWidths[0]);
    if (shownPaneWidths.size() == 3 && shownPaneWidths[2] >= 259)
        saved.inspector = storedInspectorWidth(shownPaneWidths[2]);
    return saved;
}

}  // namespace quill
