#pragma once
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QAbstractButton;
namespace quill {
class FilmstripStrip;
class GalleryGrid;
}  // namespace quill
class QComboBox;
class QLineEdit;
class QTimer;
class QMainWindow;
class QMenu;

// What a journey does and sees, as a person at the screen would: it finds widgets
// in the widget tree of the windows shown (by type, object name or shown text),
// sends them mouse and key events at their positions, and reads back the pixels the
// window system holds for a window (QScreen::grabWindow on the xcb platform: what
// was last put on the screen, not a fresh paint of the widget).
//
// Every wait polls a condition with the event loop running, up to a timeout; none
// sleeps for a fixed time. Main thread.
//
// FIND, THEN ACT. A step that acts on something (clicks a button, drags a knob,
// picks a menu item, types into a field) first waits for it to be there as a
// person would need it: shown, enabled, laid out in an exposed window, a menu item
// present and enabled, a cell listed and scrolled into place. The helpers that
// return something to act on wait so (byName, button, waitForWidget, cellOf, the
// menu and dialog helpers); only visibleWidget(s) look once, for the conditions
// that a wait polls. A machine busy with other work is slower, never different:
// every such wait has the generous deadline kStepTimeout, the bound of one wait,
// never a reason to try a step or a journey again.
namespace quill::journey {

using namespace std::chrono_literals;
using quill::FilmstripStrip;
using quill::GalleryGrid;

// The deadline of a wait for a widget, a window, a menu item or the screen's answer.
inline constexpr std::chrono::milliseconds kStepTimeout = 60s;

// ---- the journey's home ----

// The folder holding the journey's HOME, settings, data and caches.
QString rootFolder();
// The folder of test photos (made before the application starts):
//   portrait.jpg        a colour photograph with a face (OpenCV's footballer sample)
//   black-and-white.jpg a grey picture, 640 × 480
//   deep.png            16 bits per channel, 320 × 240
//   gps.jpg             a 480 × 360 picture with GPS Exif
//   broken.jpg          a JPEG cut off after its first bytes: unreadable
//   transparent.png     a 320 × 240 picture whose alpha falls from opaque to clear
//   large.jpg           4000 × 3000 (12 MP)
QString photosFolder();
QString photo(const QString& name);
// The readable photos above, by file name.
QStringList readablePhotoNames();
// Writes the photos (when the folder is missing) and points HOME, the XDG folders
// and TMPDIR into `root`; before the application object exists.
void prepareHome(const QString& root);

// The name of the profile the person made before the journeys: copies beside their
// originals, named "copy-" + the source's name, as JPEG.
inline constexpr const char* kBatchProfileName = "Journey Copies";
// Stores that profile in the program's settings (when missing), after the application
// object exists and before the program starts.
void seedBatchProfile();

// ---- windows and widgets ----

// The visible main window (the frame holding the main pages); null when none.
QMainWindow* mainWindow();
// Waits until a main window is shown and exposed, then returns it (fails the test without one).
QMainWindow* waitForMainWindow();

// Every visible widget of type T under `root` (root itself included) for which `accept`
// holds, as the tree is now (looks once: for the conditions a wait polls).
template <typename T>
QList<T*> visibleWidgets(QWidget* root, const std::function<bool(T*)>& accept = {}) {
    QList<T*> found;
    if (!root) return found;
    QList<T*> all = root->findChildren<T*>();
    if (auto* self = qobject_cast<T*>(root)) all.prepend(self);
    for (T* widget : all)
        if (widget->isVisible() && (!accept || accept(widget))) found.append(widget);
    return found;
}
template <typename T>
T* visibleWidget(QWidget* root, const std::function<bool(T*)>& accept = {}) {
    const QList<T*> found = visibleWidgets<T>(root, accept);
    return found.isEmpty() ? nullptr : found.front();
}
// Whether a person could act on the widget now: shown and enabled, in a window that is
// exposed, and laid out, with some of it on screen (not clipped away by its parents).
bool isActionable(QWidget* widget);
// Waits until a widget of type T under `root` for which `accept` holds is actionable and
// returns it; null on timeout (or when `root` goes meanwhile).
QWidget* waitForActionable(QWidget* root, const std::function<bool(QWidget*)>& accept,
                           std::chrono::milliseconds timeout);
template <typename T>
T* waitForWidget(QWidget* root, const std::function<bool(T*)>& accept = {},
                 std::chrono::milliseconds timeout = kStepTimeout) {
    return qobject_cast<T*>(waitForActionable(
        root,
        [&](QWidget* w) {
            T* typed = qobject_cast<T*>(w);
            return typed && (!accept || accept(typed));
        },
        timeout));
}
// What a window manager does when a dialog closes, which Xvfb alone does not: gives the
// keyboard focus back to `window` (the application then has a focus window, as its
// reactions to being active expect). Waits until it is the active window.
bool focusBack(QWidget* window);
// Closes every popup open (a completer's list, a menu), as a person's press outside them
// does before it reaches the widget pressed; false when one stays open.
bool closePopups();
// Waits for an actionable widget by object name.
QWidget* byName(QWidget* root, const QString& objectName, std::chrono::milliseconds timeout = kStepTimeout);
// Waits for an actionable (so also enabled) button whose text, tooltip or accessible name
// is `text` (mnemonic "&" ignored).
QAbstractButton* button(QWidget* root, const QString& text, std::chrono::milliseconds timeout = kStepTimeout);
// Waits up to `timeout` for a visible top-level widget of type T (a dialog, a sheet, a
// window) for which `accept` holds, other than those in `except`.
template <typename T>
T* waitForTopLevel(const std::function<bool(T*)>& accept = {}, std::chrono::milliseconds timeout = kStepTimeout,
                   const QList<QWidget*>& except = {});
QWidget* waitForTopLevelWidget(const std::function<bool(QWidget*)>& accept, std::chrono::milliseconds timeout,
                               const QList<QWidget*>& except);
QList<QWidget*> visibleTopLevels();

// The English text of a localisation key, as the menus and buttons show it.
QString text(const char* key);

// ---- input ----

void click(QWidget* widget, std::optional<QPoint> at = std::nullopt, Qt::KeyboardModifiers modifiers = {});
void doubleClick(QWidget* widget, std::optional<QPoint> at = std::nullopt);
// A right click through the window system (so that it also opens context menus).
void rightClick(QWidget* widget, std::optional<QPoint> at = std::nullopt);
// Press at `from`, move in steps to `to`, release there.
void drag(QWidget* widget, QPoint from, QPoint to);
void key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {});
// Selects the field's text (Ctrl+A) and types `text` over it.
void typeInto(QWidget* field, const QString& text);
// Pastes `text` over the field's text (Ctrl+A, Ctrl+V) until the field holds exactly it.
bool pasteInto(QLineEdit* field, const QString& text);
// Opens the menu bar's menu titled `menuTitle` with the mouse and returns it (null when absent).
QMenu* openMenu(QMainWindow* window, const QString& menuTitle);
// Opens the menu and clicks its item titled `itemTitle`; false when the item stays missing
// or disabled.
bool chooseMenuItem(QMainWindow* window, const QString& menuTitle, const QString& itemTitle);
// Waits for the popup menu to be exposed and its item to be there and enabled, then
// clicks it; false (the menu closed) when that does not come about.
bool chooseFromMenu(QMenu* menu, const QString& itemTitle);
// Waits for the menu's item that opens a submenu titled `itemTitle`, opens it with the
// mouse and waits for the submenu to be exposed; null (the menu closed) when that does
// not come about.
QMenu* openSubmenu(QMenu* menu, const QString& itemTitle);

// Chooses the item titled `item` of a combo box as a person does: a click opens its list,
// arrow keys and Return take the item; false when missing.
bool chooseComboItem(QComboBox* combo, const QString& item);

// Runs `handle` on the next top-level widget (window, dialog, sheet, message box; not a
// popup menu or tooltip) that appears beyond those shown now, from the event loop, so that it also reaches a dialog
// whose exec() blocks the call that opened it. `handled` is set once it ran.
class NextWindow {
public:
    explicit NextWindow(std::function<void(QWidget*)> handle);
    ~NextWindow();
    bool handled() const { return handled_; }
    // Waits until it ran; false on timeout.
    bool wait(std::chrono::milliseconds timeout = kStepTimeout) const;

private:
    QList<QWidget*> before_;
    std::function<void(QWidget*)> handle_;
    QTimer* timer_;
    bool handled_ = false;
};

// ---- file dialogs ----

// Waits for Qt's file dialog, pastes `path` into its file name field and accepts it, then
// waits until the dialog closed and the main window is active again (a failure when it is
// not). False when no dialog appeared or it stayed open. A question it asks on accepting
// fails the test and is answered No, unless `questionExpected`: the caller answers it,
// and once the question is gone the dialog may also stay open (true).
bool answerFileDialog(const QString& path, bool questionExpected = false);
// Waits for Qt's file dialog and cancels it.
bool cancelFileDialog();

// ---- the screen ----

// The pixels the window system shows for `widget`'s rectangle (its top-level
// window grabbed from the screen, cut to the widget).
QImage screenPixels(QWidget* widget);
// Mean luminance (0…255) of a picture; the mean absolute difference of two pictures of one size
// (0 for equal, 255 for black against white), compared at the smaller one's size when they differ.
double meanLuminance(const QImage& image);
double difference(const QImage& a, const QImage& b);
// Polls the screen until `widget`'s pixels differ from `before` by more than `threshold` (mean
// absolute difference); returns the milliseconds from the call to the change, none on timeout.
std::optional<qint64> waitForScreenChange(QWidget* widget, const QImage& before,
                                          std::chrono::milliseconds timeout = kStepTimeout, double threshold = 1.0);
// Polls until the pixels stop changing (two grabs 100 ms of polling apart agree) and returns them.
QImage waitForSteadyScreen(QWidget* widget, std::chrono::milliseconds timeout = 10s);
// Polls until `condition` holds on the widget's pixels; returns the last pixels seen.
std::optional<QImage> waitForScreen(QWidget* widget, const std::function<bool(const QImage&)>& condition,
                                    std::chrono::milliseconds timeout = kStepTimeout);
// With QUILL_JOURNEY_SHOTS naming a folder, writes the window's screen pixels there as
// <name>.png, to look at when a journey fails; nothing otherwise.
void saveShot(QWidget* window, const QString& name);
// Prints a figure for the journey's report ("[ figure ] name: value").
void printFigure(const QString& name, qint64 milliseconds);

// ---- texts ----

// The texts a person reads in `root` (labels, buttons, fields, tabs, group titles, the window
// title, items of combo boxes and lists) that look like a localisation key of one of the
// English tables' areas ("exportScale.title"): a key shown instead of its text.
QStringList rawKeysShown(QWidget* root);
// Every visible text under `root`, one entry per widget.
QStringList visibleTexts(QWidget* root);

// ---- the application's panes ----

// The photo on screen: the preview's canvas inside the main window.
QWidget* photoArea(QMainWindow* window);
// Opens the folder with File ▸ Open Folder… and waits for its gallery.
bool openFolder(QMainWindow* window, const QString& folder);
// Waits until the gallery grid or filmstrip `view` lists `fileName`, has stopped
// scrolling and shows the file's cell whole in its viewport; the cell's centre in
// viewport coordinates, none on timeout.
std::optional<QPoint> cellOf(GalleryGrid* view, const QString& fileName);
std::optional<QPoint> cellOf(FilmstripStrip* view, const QString& fileName);
// Double-clicks the gallery's (or filmstrip's) cell of `fileName` and waits until the
// preview has painted that file (its picture, or the placeholder saying why it cannot be
// opened; never the invitation to choose a photo) and the screen is steady; returns its pixels.
std::optional<QImage> openPhoto(QMainWindow* window, const QString& fileName);
// Clicks the inspector's tool button (`light`, `color`, `looks`, `geometry`, …).
bool selectTool(QMainWindow* window, const QString& tool);

template <typename T>
T* waitForTopLevel(const std::function<bool(T*)>& accept, std::chrono::milliseconds timeout,
                   const QList<QWidget*>& except) {
    QWidget* found = waitForTopLevelWidget(
        [&](QWidget* w) {
            T* typed = qobject_cast<T*>(w);
            return typed && (!accept || accept(typed));
        },
        timeout, except);
    return qobject_cast<T*>(found);
}

}  // namespace quill::journey
