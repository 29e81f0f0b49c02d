#pragma once
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

// Keeps a page's frame in order with the rest of the shell, following the frame's
// activation, its current tab, moves, resizes and close.
//
// apply() (when the page joins a frame and whenever its title changes):
//   1. registers the page's workspace with the page as its window;
//   2. when the page is key (the current tab of the active frame), makes its
//      workspace the active one and raises the menu generation;
//   3. gives the page the tabbing identifier "quillmarrow.main";
//   4. restores the frame's saved geometry, once per frame and only from the
//      frame's first page (a page that joins as a later tab never moves it):
//      the saved main-window frame clamped onto the screens attached now with the
//      minimum 640 × 480; without one, a legacy geometry stored under
//      "QuillmarrowMainWindow" (QWidget::saveGeometry() data), which is then
//      written under the current key; without that, the frame keeps its size;
//   5. follows the new frame's signals;
//   6. names the tab after the page's title and, for the current page, the frame
//      "title — subtitle" (the title alone when the subtitle is empty).
// The page becoming key (its frame activated, or its tab made current in the
// active frame) repeats step 2; other windows becoming key change nothing.
//
// Saving: while the page is visible (the current tab of a shown, not minimised
// frame), a move or resize saves the frame's geometry (coalesced over 250 ms, so
// a drag writes the settings once it pauses) and a close saves it at once.
// Main thread.
namespace quill {

class MacAppScene;
class MainWindowFrame;

inline constexpr char kLegacyMainWindowGeometryKey[] = "QuillmarrowMainWindow";

class PageChrome final : public QObject {
    Q_OBJECT
public:
    explicit PageChrome(MacAppScene* page);

    void apply();
    // True when the page is the current tab of the active window.
    bool isKey() const;

private:
    void becameKey();
    void observeFrame(MainWindowFrame* frame);
    void restoreFrame(MainWindowFrame* frame);
    void updateTitles(MainWindowFrame* frame);
    void frameChanged();
    void saveFrame();

    MacAppScene* page_;
    QPointer<MainWindowFrame> observed_;
    QList<QMetaObject::Connection> connections_;
    QTimer saveTimer_;
};

}  // namespace quill
