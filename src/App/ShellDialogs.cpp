#include "App/ShellDialogs.h"

#include "Platform/L10n.h"
#include "Restoration/ModelLocations.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace quill {
namespace {

// Two buttons, the first the default; true when the first was chosen.
bool askApplicationModal(QMessageBox::Icon icon, const QString& title, const QString& message,
                         const QString& first, QMessageBox::ButtonRole firstRole, const QString& second) {
    QMessageBox box(icon, title, title);
    box.setInformativeText(message);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* yes = box.addButton(first, firstRole);
    box.addButton(second, QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.exec();
    return box.clickedButton() == yes;
}

class MessageBoxDialogs final : public ShellDialogs {
public:
    bool confirmQuitAfterSaveFailure() override {
        return askApplicationModal(QMessageBox::Warning, L10n::text("mac.quitSaveFailedTitle"),
                                   L10n::text("mac.quitSaveFailedMessage"), L10n::text("mac.quitAnyway"),
                                   QMessageBox::DestructiveRole, L10n::text("common.cancel"));
    }
    bool confirmResetAll(const QString& messageKey) override {
        return askApplicationModal(QMessageBox::Information, L10n::text("editor.resetAll"), L10n::text(messageKey),
                                   L10n::text("common.ok"), QMessageBox::AcceptRole, L10n::text("common.cancel"));
    }
    bool confirmColorizeModelRequired() override {
        return askApplicationModal(QMessageBox::Information, L10n::text("colorize.modelRequiredTitle"),
                                   L10n::format("colorize.modelRequiredMessage", modelsFolderForPeople()), L10n::text("common.ok"),
                                   QMessageBox::AcceptRole, L10n::text("common.cancel"));
    }
};

ShellDialogs*& installedDialogs() {
    static ShellDialogs* dialogs = nullptr;
    return dialogs;
}

}  // namespace

ShellDialogs& ShellDialogs::current() {
    static MessageBoxDialogs boxes;
    return installedDialogs() ? *installedDialogs() : boxes;
}

void ShellDialogs::setForTesting(ShellDialogs* dialogs) { installedDialogs() = dialogs; }

}  // namespace quill
