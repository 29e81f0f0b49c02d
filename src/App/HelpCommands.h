#pragma once
#include <QObject>
#include <QPointer>

#include <array>

class QAction;
class QMenu;
class QMenuBar;

// The Help menu and the Settings item of the main windows, never disabled:
//
//   Help   "help.menuTitle" with every "ORVENA" replaced by the display name
//          (AppInfo::branded), ⌃? and F1: the help window | "licenses.menuTitle":
//          the open-source notices window | "updates.checkForUpdates" (named
//          "Updates come from your package manager"): the software updater's
//          user-initiated check (SoftwareUpdaterController), which says that
//          updates come through the system's package manager and makes no
//          network request
//   Edit ▸ "preferences.title" followed by "…", ⌃,: the preferences window
//
// Linux menus have no application menu: the update check, placed there beside
// the application's information elsewhere, lives at the end of Help, and the
// settings item at the end of Edit. Windows open through the scene manager, which
// makes each once and shows it again. Main thread.
namespace quill {

class SceneManager;

class HelpCommands final : public QObject {
    Q_OBJECT
public:
    enum class Item { help, licenses, checkForUpdates, settings, count };

    explicit HelpCommands(SceneManager* manager, QObject* parent = nullptr);

    QAction* action(Item item) const { return actions_[std::size_t(item)]; }
    // Adds the Help menu to `bar` (after the others) and the settings item to `edit`.
    void populate(QMenuBar* bar, QMenu* edit);
    void refresh();

private:
    void open(const char* scene);

    QPointer<SceneManager> manager_;
    std::array<QAction*, std::size_t(Item::count)> actions_{};
    QPointer<QMenu> menu_;
};

}  // namespace quill
