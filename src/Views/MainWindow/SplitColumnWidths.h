#pragma once
#include <QList>
#include <QString>

#include <optional>

// The side columns' widths of the main window's split, apart from any widget.
//
// Settings (UserDefaults::standard(), numbers; nothing else writes them):
//   key                                   absent    clamped to   saved when measured ≥
//   sidebarWidthKey   (first pane)        240       200…320      199
//   inspectorWidthKey (third pane)        300       260…520      259
// A stored value that is absent, not a number or not finite reads as absent; the
// result is raised to the minimum, then lowered to the maximum (no unguarded
// conversion of a double to an integer anywhere).
//
// Restoring (sizes for a splitter `width` wide with handles `handle` wide and
// `paneCount` panes shown, s and i the stored widths):
//   2 panes: only when width > s + handle + 100: {s, width − s − handle};
//   3 panes: only when width > s + i + 2·handle + 100: {s, width − s − i − 2·handle, i};
//   otherwise none (the splitter keeps its own layout).
// Saving (the measured widths of the shown panes, left to right): fewer than two
// panes save nothing; a first pane below 199 saves nothing at all (the inspector
// neither); else the first is saved clamped; with three panes the third is saved
// clamped unless it is below 259.
//
// Pure; any thread.
namespace quill {

inline const QString sidebarWidthKey = QStringLiteral("quillmarrow.mac.sidebarWidth.v1");
inline const QString inspectorWidthKey = QStringLiteral("quillmarrow.mac.inspectorWidth.v1");

inline constexpr double kSidebarDefaultWidth = 240;
inline constexpr double kSidebarMinWidth = 200;
inline constexpr double kSidebarMaxWidth = 320;
inline constexpr double kInspectorDefaultWidth = 300;
inline constexpr double kInspectorMinWidth = 260;
inline constexpr double kInspectorMaxWidth = 520;
inline constexpr double kCentreMinWidth = 480;
inline constexpr double kFocusCentreMinWidth = 640;

double storedSidebarWidth(std::optional<double> stored);
double storedInspectorWidth(std::optional<double> stored);

// The splitter sizes of the shown panes, or none when the stored widths do not fit.
std::optional<QList<int>> restoredPaneSizes(int paneCount, int width, int handle, double sidebar, double inspector);

struct SavedColumnWidths {
    std::optional<double> sidebar;
    std::optional<double> inspector;
    bool operator==(const SavedColumnWidths&) const = default;
};
SavedColumnWidths columnWidthsToSave(const QList<int>& shownPaneWidths);

}  // namespace quill
