#pragma once
#include "App/MenuActions.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QMenuBar;

// The File, Edit and View menus of the main windows: one set of actions for the
// whole application, added to the menu bar of every main frame (there is no
// global menu bar). Shortcuts work application-wide, so they also act while the
// preferences window is key. Every item acts on the active workspace
// (MacWorkspaceRegistry) or its editor, read again when chosen; with none, the
// workspace items do nothing.
//
//   File   New Tab ⌃T · Open Folder ⌃O · Open Photo ⌃⇧O | Export ⌃E · Export Scaled ⌃⇧E | Quit ⌃Q
//   Edit   Undo ⌃Z · Redo ⌃⇧Z | Select All ⌃A | Copy / Paste Tone & Colour | Reset Tone & Colour ·
//          Reset All | Before/After ⌃Y · Full Screen ⌃⇧F | Manage Profiles ⌃⇧P · Manage LUTs
//   View   Previous Photo · Next Photo | Zoom In ⌃= · Zoom Out ⌃- | Actual Size ⌃0 · Fit ⌃9
//
// Undo, Redo and Select All act on the focused text field when there is one,
// else on the editor (undo, redo) and the image list (selectAllImages), as their
// keys do (ShortcutMonitor, which takes those keys before the menus see them). Reset All
// and the previous/next items read the active workspace when their task runs, on
// the next turn of the event loop. Full Screen toggles the focus preview, eased.
//
// Enabling: the zoom items follow canZoomPreview and Full Screen whether the
// editor holds a photo; the export items stay disabled until the export exists;
// every other item is always enabled. refresh() evaluates each rule once and looks
// every title up again; it runs when the menu generation changes, when the
// focus moves, and when an observed field of the active workspace or its editor
// changes (followed again whenever the active workspace changes). Main thread.
//
// The model also holds the Tools menu (ToolsCommands), added after View, and the
// Help menu with the settings item (HelpCommands); its refresh refreshes them.
namespace quill {

class HelpCommands;
class MacWorkspaceModel;
class SceneManager;
class ToolsCommands;

class CommandModel final : public QObject {
    Q_OBJECT
public:
    enum class Item {
        newTab, openFolder, openPhoto, exportImages, exportScaled, quit,
        undo, redo, selectAll, copyToneColor, pasteToneColor, resetToneColor, resetAll,
        beforeAfter, fullScreen, manageProfiles, manageLUTs,
        previousPhoto, nextPhoto, zoomIn, zoomOut, zoomActualSize, zoomToFit,
        count
    };

    explicit CommandModel(SceneManager* manager, QObject* parent = nullptr);

    QAction* action(Item item) const { return actions_[item]; }
    ToolsCommands& tools() const { return *tools_; }
    HelpCommands& help() const { return *help_; }
    // Adds the File, Edit, View, Tools and Help menus to `bar`.
    void populate(QMenuBar* bar);
    void refresh();

private:
    void follow(MacWorkspaceModel* workspace);

    void newTab();
    void openFolder();
    void openPhoto();
    void quit();
    void undo();
    void redo();
    void selectAll();
    void resetAll();
    void copyToneColor();
    void pasteToneColor();
    void resetToneColor();
    void previousPhoto();
    void nextPhoto();
    void stepPhoto(int offset);
    void beforeAfter();
    void fullScreen();
    void manageProfiles();
    void manageLUTs();
    void exportImages();
    void exportScaled();

    QPointer<SceneManager> manager_;
    ToolsCommands* tools_;
    HelpCommands* help_;
    MenuActions<Item> actions_;
    QList<QPointer<QMenu>> menus_;
    QPointer<MacWorkspaceModel> followed_;
    QList<QMetaObject::Connection> followConnections_;
};

}  // namespace quill
