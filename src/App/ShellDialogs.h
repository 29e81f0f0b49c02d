#pragma once
#include <QString>
#include <QStringList>

// The application-modal alerts the shell itself runs (not those of a window's
// workspace): each blocks the whole application until answered and yields true
// only for its first button (the quit question with unsaved edits names its answer). Tests replace them with setForTesting().
//
//   confirmQuitAfterSaveFailure   "mac.quitSaveFailedTitle" / "mac.quitSaveFailedMessage",
//                                 warning, "mac.quitAnyway" then "common.cancel"
//   askQuitWithUnsavedEdits(photos)  "mac.quitSaveFailedTitle" / "mac.quitUnsavedMessage"
//                                 over the photos' paths (the first kQuitListedPhotos,
//                                 then "mac.quitUnsavedMore" with the count left),
//                                 warning, "mac.quitExportCopies" (the default), then
//                                 "mac.quitAnyway" and "common.cancel"
//   confirmResetAll(messageKey)   "editor.resetAll" / the localised messageKey,
//                                 information, "common.ok" then "common.cancel"
//   confirmColorizeModelRequired  "colorize.modelRequiredTitle" / "colorize.modelRequiredMessage",
//                                 information, "common.ok" then "common.cancel"
//
// Main thread.
namespace quill {

class ShellDialogs {
public:
    virtual ~ShellDialogs() = default;

    virtual bool confirmQuitAfterSaveFailure() = 0;
    enum class UnsavedEditsAnswer { exportCopies, quitAnyway, cancel };
    static constexpr int kQuitListedPhotos = 10;
    virtual UnsavedEditsAnswer askQuitWithUnsavedEdits(const QStringList& photos) = 0;
    virtual bool confirmResetAll(const QString& messageKey) = 0;
    virtual bool confirmColorizeModelRequired() = 0;

    // The dialogs in use: Qt's message boxes unless a test installed others.
    static ShellDialogs& current();
    // Installs `dialogs` (null: the message boxes again); the caller keeps it alive.
    static void setForTesting(ShellDialogs* dialogs);
};

}  // namespace quill
