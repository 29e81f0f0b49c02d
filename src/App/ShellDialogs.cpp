/*
 * Runs the shell's application-modal questions as Qt message boxes. Callers reach them through
 * ShellDialogs::current(), which returns an installed replacement or else one shared
 * MessageBoxDialogs. The two-button questions go through askApplicationModal(), while the
 * three-way quit question builds its own box. Each blocks in exec() and then compares the clicked
 * button with those it added, so leaving the box without choosing a named button counts as a
 * refusal or a cancel.
 */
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
    // The title serves twice, as the window's title and as the main text; the message goes below
    // it as informative text.
    QMessageBox box(icon, title, title);
    box.setInformativeText(message);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* yes = box.addButton(first, firstRole);
    box.addButton(second, QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.exec();
    // Escape or closing the box counts as clicking the reject button, so both give false. The
    // comparison has to happen here, while the box still owns its buttons.
    return box.clickedButton() == yes;
}

// The photos one per line: the first kQuitListedPhotos, then how many more.
QString listedPhotos(const QStringList& photos) {
    // mid() stops at the end of a shorter list: 3 photos give 3 lines, while 13 give 10 lines and
    // a last one that carries the count 3.
    QStringList lines = photos.mid(0, ShellDialogs::kQuitListedPhotos);
    if (photos.size() > lines.size()) lines.append(L10n::format("mac.quitUnsavedMore", int(photos.size() - lines.size())));
    return lines.join(QLatin1Char('\n'));
}

class MessageBoxDialogs final : public ShellDialogs {
public:
    UnsavedEditsAnswer askQuitWithUnsavedEdits(const QStringList& photos) override {
        QMessageBox box(QMessageBox::Warning, L10n::text("mac.quitSaveFailedTitle"), L10n::text("mac.quitSaveFailedTitle"));
        box.setInformativeText(L10n::text("mac.quitUnsavedMessage") + QStringLiteral("\n\n") + listedPhotos(photos));
        box.setWindowModality(Qt::ApplicationModal);
        QPushButton* exportCopies = box.addButton(L10n::text("mac.quitExportCopies"), QMessageBox::AcceptRole);
        QPushButton* quit = box.addButton(L10n::text("mac.quitAnyway"), QMessageBox::DestructiveRole);
        box.addButton(L10n::text("common.cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(exportCopies);
        box.exec();
        if (box.clickedButton() == exportCopies) return UnsavedEditsAnswer::exportCopies;
        // The Cancel button needs no pointer of its own: whatever is not one of the two compared
        // buttons, Escape included, is a cancel.
        return box.clickedButton() == quit ? UnsavedEditsAnswer::quitAnyway : UnsavedEditsAnswer::cancel;
    }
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

// Returns a reference to the pointer, so reading and installing share one place; null means the
// message boxes are in use.
ShellDialogs*& installedDialogs() {
    static ShellDialogs* dialogs = nullptr;
    return dialogs;
}

}  // namespace

ShellDialogs& ShellDialogs::current() {
    static MessageBoxDialogs boxes;
    // Chosen afresh on each call, so a caller that kept the reference would miss a later
    // setForTesting().
    return installedDialogs() ? *installedDialogs() : boxes;
}

void ShellDialogs::setForTesting(ShellDialogs* dialogs) { installedDialogs() = dialogs; }

}  // namespace quill
