/*
 * Keeps a list of bindings, each tying a workspace flag to the functions that build its dialog,
 * clear the flag and act on dismissal. The constructor fills the list, and each flag's change
 * signal leads to sync(), which compares the flag with the dialog on screen and opens or closes to
 * match. Closing by the user and closing by the flag meet in the same finished handler, so the
 * dismissal action runs either way.
 */
#include "App/MainWindowSheets.h"

#include "App/MacAppScene.h"
#include "App/SceneManager.h"
#include "Library/MacWorkspaceModel.h"
#include "Platform/L10n.h"
#include "Views/LUTLibrary/LUTLibraryView.h"
#include "Views/MainWindow/ExportScaleSheet.h"
#include "Views/MainWindow/MacBatchProgressSheet.h"
#include "Views/MainWindow/MacFileNameSheet.h"
#include "Views/Profiles/ProfileEditorView.h"
#include "Views/Profiles/ProfileManagerView.h"
#include "Views/Shell/AppearancePreference.h"

#include <QMessageBox>
#include <QPushButton>

namespace quill {

MainWindowSheets::MainWindowSheets(MacAppScene* page) : QObject(page), page_(page) {
    // The callbacks hold the workspace weakly, so these bindings do not prolong its life. Each
    // call locks it afresh and expects it to be alive.
    const std::weak_ptr<MacWorkspaceModel> weak = page->sharedWorkspace();
    auto ws = [weak] { return weak.lock(); };
    using W = MacWorkspaceModel;

    add({Sheet::profileManager, [ws] { return ws()->showProfileManager(); },
         [ws] { ws()->setShowProfileManager(false); },
         [ws](QWidget* parent) -> QDialog* { return new ProfileManagerView(ws()->profiles(), parent); }, {}, {}},
        &W::showProfileManagerChanged);
    add({Sheet::lutManager, [ws] { return ws()->showLUTManager(); }, [ws] { ws()->setShowLUTManager(false); },
         [](QWidget* parent) -> QDialog* { return SceneManager::presentLUTLibrary(parent); }, {}, {}},
        &W::showLUTManagerChanged);
    add({Sheet::batchProgress, [ws] { return ws()->showBatchProgress(); },
         [ws] { ws()->setShowBatchProgress(false); },
         [ws](QWidget* parent) -> QDialog* { return new MacBatchProgressSheet(ws(), parent); }, {}, {}},
        &W::showBatchProgressChanged);
    add({Sheet::fileName, [ws] { return ws()->showFileNameSheet(); }, [ws] { ws()->setShowFileNameSheet(false); },
         [ws](QWidget* parent) -> QDialog* { return new MacFileNameSheet(ws(), parent); },
         [ws](QDialog*) { ws()->dismissFileNameSheet(); }, {}},
        &W::showFileNameSheetChanged);
    add({Sheet::exportScale, [ws] { return ws()->showExportScaleSheet(); },
         [ws] { ws()->setShowExportScaleSheet(false); },
         [ws](QWidget* parent) -> QDialog* { return new ExportScaleSheet(ws(), parent); },
         [ws](QDialog*) { ws()->runPendingScaledExport(); }, {}},
        &W::showExportScaleSheetChanged);
    add({Sheet::trashConfirm, [ws] { return ws()->showTrashConfirm(); }, [ws] { ws()->setShowTrashConfirm(false); },
         [ws](QWidget* parent) -> QDialog* {
             auto* box = new QMessageBox(QMessageBox::Warning, L10n::text("mac.moveToTrashConfirmTitle"),
                                         L10n::text("mac.moveToTrashConfirmTitle"), QMessageBox::NoButton, parent);
             box->setInformativeText(ws()->trashConfirmationMessage());
             box->addButton(L10n::text("mac.moveToTrash"), QMessageBox::DestructiveRole);
             // Cancel is the default button, so pressing Enter does not move anything to the
             // trash.
             box->setDefaultButton(box->addButton(L10n::text("common.cancel"), QMessageBox::RejectRole));
             return box;
         },
         [ws](QDialog* dialog) {
             auto* box = qobject_cast<QMessageBox*>(dialog);
             // The clicked button is null when the box was closed by code, as when the flag turns
             // false; that counts as a cancel and empties the pending list.
             if (box && box->clickedButton() && box->buttonRole(box->clickedButton()) == QMessageBox::DestructiveRole)
                 ws()->confirmMoveToTrash();
             else
                 ws()->setPendingTrashURLs({});
         },
         {}},
        &W::showTrashConfirmChanged);
}

QDialog* MainWindowSheets::dialog(Sheet sheet) const {
    for (const Binding& binding : bindings_)
        if (binding.sheet == sheet) return binding.shown.data();
    return nullptr;
}

void MainWindowSheets::add(Binding binding, void (MacWorkspaceModel::*changed)()) {
    // The slot captures the position, not a reference, because a later push_back may move the
    // bindings in memory. Bindings are not removed or reordered, so the position stays right: the
    // trash confirmation, added sixth, keeps index 5.
    const std::size_t index = bindings_.size();
    bindings_.push_back(std::move(binding));
    connect(page_->workspace(), changed, this, [this, index] { sync(index); });
    // A flag that is already true when the page is built gets its dialog now, without waiting for
    // a change signal.
    sync(index);
}

void MainWindowSheets::sync(std::size_t index) {
    Binding& binding = bindings_[index];
    // Nothing happens when flag and dialog already agree, so a repeated change signal does not
    // open a second dialog.
    if (binding.flag() && !binding.shown) {
        QWidget* parent = page_->window();
        QDialog* dialog = binding.make(parent);
        // The flag stays set here, so the next change signal tries again if it is still true.
        if (!dialog) return;
        binding.shown = dialog;
        // A dialog that arrives with delete-on-close already set skips both this and the
        // appearance registration.
        if (!dialog->testAttribute(Qt::WA_DeleteOnClose)) {
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            registerAppearanceRoot(dialog);
        }
        // The order matters: `shown` is dropped before the flag is cleared, so a change signal
        // sent by clear() finds no flag and no dialog and does nothing. The other way round,
        // sync() would call done() on a dialog that is already finishing. When the flag went false
        // first, clear() is skipped and only the dismissal action runs.
        connect(dialog, &QDialog::finished, this, [this, index, dialog] {
            Binding& b = bindings_[index];
            if (b.shown == dialog) b.shown = nullptr;
            if (b.flag()) b.clear();
            if (b.dismissed) b.dismissed(dialog);
        });
        // A dialog that its maker has already put on screen keeps its modality and is not opened
        // again.
        if (!dialog->isVisible()) {
            dialog->setWindowModality(parent == dialog->parentWidget() && parent ? Qt::WindowModal : Qt::ApplicationModal);
            dialog->open();
        }
    } else if (!binding.flag() && binding.shown) {
        // This emits finished(), so the handler above does the rest, dismissal action included.
        binding.shown->done(QDialog::Rejected);
    }
}

}  // namespace quill
