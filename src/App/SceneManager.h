#pragma once
#include "App/MacAppScene.h"
#include "App/MainWindowFrame.h"
#include "App/SingleWindow.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

// Opens the application's windows by scene (Scenes.h) and knows which is key.
//
// Main windows: openWindow("quillmarrow-main") makes a page, which takes (and
// clears) `nextMainWindowIsBlank`, and adds it as the current tab of the active
// main frame; when no main frame is active it gets a frame of its own, 1440 × 900
// centred on the primary screen and kept on the screens (the page's chrome then
// restores the saved frame). The page is made key.
//
// openNewMainWindowTab(): sets `nextMainWindowIsBlank`, remembers the key
// window, opens a main window and then merges every other main frame into the
// remembered one's (nothing when it was no main window: New Tab while the
// preferences are key gives a frame of its own and merges nothing).
//
// mergeIntoMainTabGroup(window): moves the pages of every other main frame, in
// the order the frames were opened and tab by tab, into the frame of `window` (a
// page or a frame; anything else does nothing) and closes the emptied frames; the
// last page moved becomes key. Done once, at once.
//
// Single windows are made on first open and shown again, raised and activated,
// on every later one: never two of one scene.
//
// Key window: the active window; key main window: the current page of the active
// main frame. Making a page key makes it its frame's current tab and raises and
// activates the frame.
//
// presentLUTLibrary(window): the LUT library window over the shared LUTStore, as
// a sheet (window-modal) over the main frame that `window` belongs to (a page or
// a frame), else over the key main window's frame, else on its own. A sheet
// already shown over that frame is raised instead of a second being made. Each
// new sheet starts from empty view state and is deleted when it closes. This is
// what the LUT section and the menu command call.
//
// Each main frame gets the menu bar of the manager's CommandModel.
//
// Every window root follows the appearance setting. The manager owns its windows
// and closes them when destroyed. Main thread.
namespace quill {

class CommandModel;
class LUTLibraryView;

class SceneManager final : public QObject {
    Q_OBJECT
public:
    explicit SceneManager(QObject* parent = nullptr);
    ~SceneManager() override;

    // The main window page or the single window opened (null for an unknown scene).
    QWidget* openWindow(const QString& scene);
    MacAppScene* openMainWindow();
    MacAppScene* openNewMainWindowTab();
    void mergeIntoMainTabGroup(QWidget* window);

    QList<MainWindowFrame*> mainFrames() const;
    SingleWindow* singleWindow(const QString& scene) const;
    // The File, Edit and View menus every main frame's menu bar shows.
    CommandModel& commands() const { return *commands_; }

    static QWidget* keyWindow();
    static MacAppScene* keyMainWindow();
    static void makeKey(MacAppScene* page);

    static LUTLibraryView* presentLUTLibrary(QWidget* window = nullptr);
    // The Tools menu's photo information item. canShowPhotoInfo: the active
    // workspace's editor holds a photo (the item's enabling rule). togglePhotoInfo
    // checks that again, then hides the panel when it is visible (saving its
    // frame), else shows it with that editor's photo, placed beside the key window
    // (else the active workspace's window) when it was hidden. Each window's page
    // keeps the shown panel in step with its editor (PhotoInfoEditorLink).
    static bool canShowPhotoInfo();
    static void togglePhotoInfo();

    static void setNextMainWindowIsBlank(bool blank);
    static bool nextMainWindowIsBlank();

private:
    MainWindowFrame* newFrame();
    MainWindowFrame* activeMainFrame() const;

    CommandModel* commands_;
    QList<QPointer<MainWindowFrame>> frames_;
    QMap<QString, QPointer<SingleWindow>> singles_;
};

}  // namespace quill
