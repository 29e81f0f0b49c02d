#pragma once
#include "Render/PhotoFileInfo.h"
#include "Views/Shell/WindowFrames.h"

#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <optional>

class QWidget;

// The photo information panel: one process-wide floating tool window (Qt::Tool),
// 340 × 520 at first, never smaller than 300 × 360, titled "editor.imageInfo".
// It is created by the first show() and then only hidden, never destroyed;
// Escape hides it like its close button (close()).
//
// Frame: stored under "PhotoInfoWindow.frame" as "{{x, y}, {w, h}}" (top-left
// origin and size in Qt's screen coordinates) whenever the panel is moved,
// resized, closed with its button or hidden by close(). Placement when a hidden
// panel is shown: a stored frame that parses, is finite and at least 300 × 360,
// pulled onto the screens attached now (clampFrameToVisibleScreens, so a panel
// left on a monitor since removed stays reachable); else its right edge 24 pt
// inside the anchor's (the active main window's frame) and its top 48 pt below
// the anchor's top; else centred on the primary screen.
//
// The content is built afresh by makeRootView: the appearance setting is read
// then ("quillmarrow.appearance.v1"), and the values are captured, so the main
// window rebuilds the content (show again, or refresh) when the photo changes.
// Main thread.
namespace quill {

inline constexpr char kPhotoInfoWindowFrameKey[] = "PhotoInfoWindow.frame";
inline constexpr QSizeF kPhotoInfoWindowMinimumSize{300, 360};
inline constexpr QSizeF kPhotoInfoWindowInitialSize{340, 520};

// "{{12, 34}, {340, 520}}" and back; parsing accepts blanks anywhere and gives none
// for anything malformed or not finite.
QString photoInfoFrameString(const QRectF& frame);
std::optional<QRectF> parsePhotoInfoFrameString(const QString& text);

// Where a hidden panel of `size` goes (rule above).
QRectF photoInfoPanelPlacement(const std::optional<QString>& storedFrame, const std::optional<QRectF>& anchor,
                               const QSizeF& size, const ScreenLayout& screens);

class EditorViewModel;

namespace PhotoInfoWindow {

// Creates the panel once, installs fresh content, places it when hidden, raises it.
// The editor's form shows its open photo (sourceImageProperties, sourceFileInfo,
// read now); `anchor` is the frame of the application's key window, else its
// active main window (none: the panel is centred).
void show(const EditorViewModel& editor, const std::optional<QRectF>& anchor = std::nullopt);
void show(const std::optional<QVariantMap>& properties, const std::optional<PhotoFileInfo>& fileInfo,
          const std::optional<QRectF>& anchor = std::nullopt);
// Installs fresh content while the panel is visible (the open photo changed);
// nothing while it is hidden or was never created.
void refresh(const EditorViewModel& editor);
void refresh(const std::optional<QVariantMap>& properties, const std::optional<PhotoFileInfo>& fileInfo);
// Saves the frame and hides the panel; nothing when it was never created.
void close();
bool isVisible();
void saveFrame();
// The content for one photo, with the stored appearance applied.
QWidget* makeRootView(const std::optional<QVariantMap>& properties, const std::optional<PhotoFileInfo>& fileInfo);
// The panel, or null before the first show (tests).
QWidget* panel();
// Deletes the panel, so that a test starts as the application does (tests only).
void resetForTesting();

}  // namespace PhotoInfoWindow
}  // namespace quill
