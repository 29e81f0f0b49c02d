/*
 * Creates the four actions once in the constructor, gives them their text in refresh(), and places
 * the same actions on the menus that populate() receives. A triggered window action goes through
 * open() to the scene manager, while the update check calls the shared updater directly.
 */
#include "App/HelpCommands.h"

#include "App/MenuActions.h"
#include "App/SceneManager.h"
#include "App/Scenes.h"
#include "Platform/AppInfo.h"
#include "Platform/L10n.h"
#include "Platform/SoftwareUpdaterController.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace quill {

HelpCommands::HelpCommands(SceneManager* manager, QObject* parent) : QObject(parent), manager_(manager) {
    // The loop variable is a reference, so each assignment fills the array itself; inside the loop
    // it hides the method action(), which works only once the slots are filled.
    for (auto& action : actions_) {
        action = new QAction(this);
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    action(Item::help)->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Question), QKeySequence(Qt::Key_F1)});
    action(Item::settings)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    action(Item::settings)->setMenuRole(QAction::PreferencesRole);
    connect(action(Item::help), &QAction::triggered, this, [this] { open(Scenes::kHelp); });
    connect(action(Item::licenses), &QAction::triggered, this, [this] { open(Scenes::kLicenses); });
    connect(action(Item::settings), &QAction::triggered, this, [this] { open(Scenes::kPreferences); });
    connect(action(Item::checkForUpdates), &QAction::triggered, this,
            [] { SoftwareUpdaterController::shared().checkForUpdates(); });
    refresh();
}

void HelpCommands::populate(QMenuBar* bar, QMenu* edit) {
    if (edit) {
        edit->addSeparator();
        edit->addAction(action(Item::settings));
    }
    QMenu* menu = bar->addMenu(QString());
    menu->addAction(action(Item::help));
    menu->addSeparator();
    menu->addAction(action(Item::licenses));
    menu->addSeparator();
    menu->addAction(action(Item::checkForUpdates));
    // Stored before refresh(), because the menu was added with an empty title and refresh() sets
    // it through this pointer.
    menu_ = menu;
    refresh();
}

void HelpCommands::refresh() {
    action(Item::help)->setText(menuItemText(AppInfo::branded(L10n::text("help.menuTitle"))));
    action(Item::licenses)->setText(menuItemText(L10n::text("licenses.menuTitle")));
    action(Item::checkForUpdates)->setText(menuItemText(L10n::text("updates.checkForUpdates")));
    action(Item::settings)->setText(menuItemText(L10n::text("preferences.title") + QChar(0x2026)));
    if (menu_) menu_->setTitle(menuItemText(L10n::text("mac.menuHelp")));
}

void HelpCommands::open(const char* scene) {
    // The guarded pointer turns null when the manager is destroyed, and a triggered action then
    // does nothing.
    if (manager_) manager_->openWindow(QString::fromLatin1(scene));
}

}  // namespace quill
