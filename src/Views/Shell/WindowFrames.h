#pragma once
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

// Where the main window and the shared tool window were left, and pulling a frame
// onto the screens attached now.
//
// Stored under the window's key as the JSON object {"x","y","w","h"} of numbers
// (the frame's top-left origin and size, in Qt's screen coordinates), held as
// data in the user's settings. A frame is written only from a threshold size
// up, and read back only when all four values are finite numbers and the size
// is at least the window's minimum; anything else (absent, not an object, a
// value missing or not a number, NaN or infinite, too small) reads as none.
//
//   window   key                                      written from   read from
//   main     "quillmarrow.mac.mainWindow.frame.v1"     320 × 240      640 × 480
//   tool     "quillmarrow.toolPluginWindow.frame"      400 × 300      760 × 520
//
// Screens are passed in (available geometry of each, in the platform's order,
// and the index of the primary one, -1 for none), so the geometry is plain
// functions; currentScreens() gives the real ones. Main thread (settings writes).
namespace quill {

struct ScreenLayout {
    QList<QRectF> available;  // each screen minus panels and docks
    int primary = -1;
    std::optional<QRectF> primaryArea() const;
};

ScreenLayout currentScreens();

inline constexpr char kMainWindowFrameKey[] = "quillmarrow.mac.mainWindow.frame.v1";
inline constexpr char kToolWindowFrameKey[] = "quillmarrow.toolPluginWindow.frame";
inline constexpr QSizeF kMainWindowMinimumSize{640, 480};
inline constexpr QSizeF kToolWindowMinimumSize{760, 520};

void saveMainWindowFrame(const QRectF& frame);
std::optional<QRectF> savedMainWindowFrame();
void saveToolWindowFrame(const QRectF& frame);
std::optional<QRectF> savedToolWindowFrame();

// The frame moved onto the first screen it intersects (else the primary screen;
// with no screens at all the frame is returned as is): per dimension
//   size   = max(minimum, min(area size, frame size))
//   origin = min(max(frame origin, area min), area max − size)
// (the upper bound wins when the minimum exceeds the area).
QRectF clampFrameToVisibleScreens(const QRectF& frame, const QSizeF& minimum, const ScreenLayout& screens);

// The tool window's first frame. With a parent window (its frame and the
// available area of its screen, or the primary's, or 1280 × 800 at the origin):
// size = max((760, 520), min(0.95 × area, 0.5 × parent)), centred on the parent.
// Without one: min(0.5 × primary area (or 1280 × 800), (960, 640)) centred on it.
// Then clamped to the screens with the minimum 760 × 520.
QRectF defaultToolWindowFrame(const std::optional<QRectF>& parent, const std::optional<QRectF>& parentScreenArea,
                              const ScreenLayout& screens);

}  // namespace quill
