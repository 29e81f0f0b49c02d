#pragma once
#include "App/MenuActions.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;

// The Tools menu of the main windows: one set of actions for the application,
// acting on the active workspace (MacWorkspaceRegistry) and its editor.
//
//   Photo Information ⌃I | Rotate Left ⌃L · Rotate Right ⌃R | Flip Horizontal ·
//   Flip Vertical | Remove Background · Multiple Exposure · Colourise |
//   Show (Hide) Screen Magnifier ⌃<
//
// Enabling rules, each tested in this order and stopping at the first that fails:
//   photo information    canShowPhotoInfo: the editor holds a photo (SceneManager)
//   rotations, flips,    canUseImageCommands (ShortcutMonitor): canRunAIImageCommand
//   magnifier            and the key window edits no text
//   remove background,   canRunAIImageCommand: an active workspace, its editor holds
//   colourise            a photo, no sheet is shown (isAnySheetShown)
//   multiple exposure    canOpenMultipleExposure: an active workspace, more than one
//                        photo in orderedSelectedImageURLs, no sheet is shown
// The magnifier's title is "mac.hideScreenMagnifier" while the active workspace
// shows it, else "mac.showScreenMagnifier".
//
// Every action tests its rule again when chosen, so a menu built before a change
// does nothing the rule now forbids. The image commands (performImageCommand) call
// the editor operation at once. The AI items (startAIImageTask) read the active
// workspace when chosen and hand it, held strongly, to a task that runs to its end
// (never kept or cancelled by the menu), so a later change of key window does not
// redirect it. The magnifier item is toggleScreenMagnifier.
//
// refresh() evaluates each rule once and looks every title up again; the command
// model calls it whenever it refreshes its own menus. Main thread.
namespace quill {

class MacWorkspaceModel;
class EditorViewModel;

bool canRunAIImageCommand();
bool canOpenMultipleExposure();

class ToolsCommands final : public QObject {
    Q_OBJECT
public:
    enum class Item {
        photoInfo, rotateLeft, rotateRight, flipHorizontal, flipVertical,
        removeBackground, multipleExposure, colorize, screenMagnifier,
        count
    };

    explicit ToolsCommands(QObject* parent = nullptr);

    QAction* action(Item item) const { return actions_[item]; }
    // Adds the Tools menu to `bar`.
    void populate(QMenuBar* bar);
    void refresh();

    // The operation on the active workspace's editor, when canUseImageCommands().
    static void performImageCommand(const std::function<void(EditorViewModel&)>& operation);
    using WorkspaceOperation = std::function<QCoro::Task<>(std::shared_ptr<MacWorkspaceModel>)>;
    // The operation in a task holding the active workspace, when canRunAIImageCommand().
    static void startAIImageTask(WorkspaceOperation operation);

private:
    MenuActions<Item> actions_;
    QPointer<QMenu> menu_;
};

}  // namespace quill
