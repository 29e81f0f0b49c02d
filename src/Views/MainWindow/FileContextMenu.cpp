/*
 * Builds the right-click menu of a photo and binds its entries to workspace operations. The plan
 * is read once, when the menu is built, and fixes the targets and which entries are enabled; the
 * handlers run later, lock the weakly held workspace and do nothing if it is gone. The batch
 * submenu is a function of its own that takes profiles and a callback and knows no workspace.
 */
#include "Views/MainWindow/FileContextMenu.h"

#include "Library/MacWorkspaceModel.h"
#include "Platform/L10n.h"
#include "Views/MainWindow/RevealInFileManager.h"

#include <QMenu>

namespace quill {
namespace {

// Menu texts treat "&" as a mnemonic marker; names are shown as they are.
QString literalMenuText(QString text) {
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The key is also the object name, so an action can be found whatever the language.
QAction* addKeyedAction(QMenu& menu, const char* key) {
    QAction* action = menu.addAction(L10n::text(key));
    action->setObjectName(QLatin1String(key));
    return action;
}

}  // namespace

// The last value looks at the selection, not at the targets: with two other photos selected, a
// click on a third targets that one alone, yet rename and duplicate stay disabled.
FileContextMenuPlan FileContextMenuPlan::of(const MacWorkspaceModel& workspace, const QString& clicked) {
    return {clicked, workspace.operationTargets(clicked), workspace.orderedSelectedImageURLs().size() < 2};
}

QMenu* addBatchSubmenu(QMenu& menu, const std::vector<EditProfile>& profiles,
                       std::function<void(const EditProfile&)> run, bool enabled) {
    QMenu* batch = menu.addMenu(L10n::text("batch.menu"));
    batch->setObjectName(QStringLiteral("batch.menu"));
    batch->setEnabled(enabled);
    if (profiles.empty()) {
        QAction* none = addKeyedAction(*batch, "batch.noProfiles");
        none->setEnabled(false);
        return batch;
    }
    for (const EditProfile& profile : profiles) {
        QAction* action = batch->addAction(literalMenuText(profile.name));
        // The callback and the profile are copied into the handler, as `profiles` is a reference
        // that need not outlive this call.
        QObject::connect(action, &QAction::triggered, batch, [run, profile] { run(profile); });
    }
    return batch;
}

QMenu* fileContextMenu(const QString& clicked, const std::shared_ptr<MacWorkspaceModel>& workspace,
                       QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const FileContextMenuPlan plan = FileContextMenuPlan::of(*workspace, clicked);
    const std::weak_ptr<MacWorkspaceModel> weak = workspace;
    // Runs `act` on the workspace while its window is open.
    auto on = [menu, weak](QAction* action, std::function<void(MacWorkspaceModel&)> act) {
        QObject::connect(action, &QAction::triggered, menu, [weak, act = std::move(act)] {
            if (const auto self = weak.lock()) act(*self);
        });
    };

    // A batch runs over the ordered selection as it is when the profile is chosen.
    addBatchSubmenu(*menu, workspace->batchProfiles(), [weak](const EditProfile& profile) {
        if (const auto self = weak.lock()) self->startBatch(self->orderedSelectedImageURLs(), profile);
    });
    menu->addSeparator();
    // Reveal and Trash keep the targets found at opening, even if the selection changes while the
    // menu is up; copy and move pass on just the clicked photo.
    const std::vector<QString> targets = plan.targets;
    QObject::connect(addKeyedAction(*menu, "mac.revealInFinder"), &QAction::triggered, menu,
                     [targets] { revealInFileManager(targets); });
    QAction* rename = addKeyedAction(*menu, "mac.rename");
    rename->setEnabled(plan.singleFileActions);
    on(rename, [clicked](MacWorkspaceModel& w) { w.beginRename(clicked); });
    QAction* duplicate = addKeyedAction(*menu, "mac.duplicateAs");
    duplicate->setEnabled(plan.singleFileActions);
    on(duplicate, [clicked](MacWorkspaceModel& w) { w.beginDuplicate(clicked); });
    on(addKeyedAction(*menu, "mac.copyTo"), [clicked](MacWorkspaceModel& w) { w.copyToFolder(clicked); });
    on(addKeyedAction(*menu, "mac.moveTo"), [clicked](MacWorkspaceModel& w) { w.moveToFolder(clicked); });
    on(addKeyedAction(*menu, "mac.moveToTrash"), [targets](MacWorkspaceModel& w) {
        // The list is set before the flag, so whoever reacts to the flag finds the files to
        // confirm.
        w.setPendingTrashURLs(targets);
        w.setShowTrashConfirm(true);
    });
    return menu;
}

}  // namespace quill
