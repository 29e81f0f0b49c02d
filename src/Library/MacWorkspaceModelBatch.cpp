// The batch run: one profile applied to a list of photos, each in a fresh editor,
// written as copies or over the photos' own files, with the progress fields the
// batch progress sheet shows. The multi-export shares the progress protocol.
#include "Library/MacWorkspaceModel.h"

#include "Library/BatchResultWriter.h"
#include "Library/LibraryPaths.h"
#include "Model/ProfileStore.h"
#include "Platform/Bookmark.h"
#include "Platform/FileAccessGate.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/Log.h"
#include "Platform/ReviewPrompt.h"
#include "Platform/Tasks.h"

#include <QDateTime>

namespace quill {
namespace {

const QLoggingCategory& batchLog() {
    return logCategory("Library");
}

// The folder of a fixed-folder profile, resolved now (the stale flag ignored).
std::optional<QString> fixedFolderOf(const EditProfile& profile) {
    // Empty means one of three things: the profile has no bookmark, the bookmark does not resolve,
    // or it resolves to an empty path. Callers treat all three alike, as a folder that cannot be
    // used.
    if (!profile.destinationBookmark) return std::nullopt;
    const auto resolved = resolveBookmark(*profile.destinationBookmark);
    if (!resolved || resolved->path.isEmpty()) return std::nullopt;
    return resolved->path;
}

}  // namespace

// Offers the profiles a batch can finish without asking anything, in store order. The cases mirror
// validateBatchDestination(), so a change to one belongs in the other too. Bookmarks are resolved
// on each call, so a fixed-folder profile drops out once its folder stops resolving.
std::vector<EditProfile> MacWorkspaceModel::batchProfiles() const {
    std::vector<EditProfile> offered;
    for (const EditProfile& profile : profiles().profiles()) {
        bool keep = false;
        // A profile that writes over the photos' own files needs no folder, so its destination
        // setting is not looked at.
        if (!profile.copiesOnly) {
            keep = true;
        } else {
            switch (profile.destination) {
            case ProfileDestination::besideOriginal: keep = true; break;
            case ProfileDestination::fixedFolder: keep = fixedFolderOf(profile).has_value(); break;
            case ProfileDestination::askEachTime: keep = false; break;
            }
        }
        if (keep) offered.push_back(profile);
    }
    return offered;
}

// Turns plain paths into items and hands them to the other overload, which does all the checking.
// Order is kept and duplicates are not removed: a path listed twice is processed twice.
void MacWorkspaceModel::startBatch(const std::vector<QString>& urls, const EditProfile& profile) {
    std::vector<ImageFileItem> items;
    items.reserve(urls.size());
    for (const QString& url : urls) {
        const QString path = standardizedPath(url);
        items.push_back({path, path, lastPathComponent(path), std::nullopt, std::nullopt});
    }
    startBatch(std::move(items), profile);
}

// Returns false after putting the reason in the status text. It runs even for profiles that came
// from batchProfiles(), because a folder can disappear between the offer and the start.
bool MacWorkspaceModel::validateBatchDestination(const EditProfile& profile) {
    if (!profile.copiesOnly) return true;
    const char* refusal = nullptr;
    switch (profile.destination) {
    case ProfileDestination::besideOriginal: return true;
    case ProfileDestination::askEachTime: refusal = "batch.requiresFixedDestination"; break;
    case ProfileDestination::fixedFolder:
        if (fixedFolderOf(profile)) return true;
        refusal = "batch.missingFixedFolder";
        break;
    }
    setStatusText(L10n::text(refusal));  // a plain message: the error style is left as it is
    return false;
}

void MacWorkspaceModel::startBatch(std::vector<ImageFileItem> items, const EditProfile& profile) {
    // A run in progress makes this call return without a message. A finished run whose sheet is
    // still open does not block, and its fields are overwritten by the reset below.
    if (showBatchProgress_ && !batchFinished_) return;
    // The destination is checked before the list, so an unusable folder is reported even when
    // there are no photos.
    if (!validateBatchDestination(profile)) return;
    if (items.empty()) {
        setStatusText(L10n::text("batch.noImages"));
        return;
    }
    // This must come before runBatch(), which starts executing at once and reads the cancel flag
    // before its first photo. A flag left over from an earlier cancelled run would end the new one
    // immediately.
    resetBatchProgress(QString(), profile.name, int(items.size()));
    runBatch(std::move(items), profile);  // runs on by itself; its handle is not kept
}

void MacWorkspaceModel::resetBatchProgress(QString title, QString profileName, int total) {
    setBatchSheetTitle(std::move(title));
    setBatchProfileName(std::move(profileName));
    setBatchCurrent(0);
    setBatchTotal(total);
    setBatchFileName(QString());
    setBatchCompletedCount(0);
    setBatchFailedCount(0);
    // The signal is sent only when lines are really removed; an already empty list stays quiet.
    if (!batchFailures_.isEmpty()) {
        batchFailures_.clear();
        emit batchFailuresChanged();
    }
    setBatchCancelRequested(false);
    setBatchFinished(false);
    // Shown last, so the sheet appears with the new run's values already in place.
    setShowBatchProgress(true);
}

void MacWorkspaceModel::finishBatchProgress() {
    setBatchFinished(true);
    setBatchFileName(QString());
    // The batch's messages change the text alone, never the error style.
    if (batchCancelRequested_) {
        // The cancelled text gives written photos against the whole list: 5 photos cancelled after
        // 2 were written passes 2 and 5. Failures are passed only to the finished text.
        setStatusText(L10n::batchCancelled(batchCompletedCount_, batchTotal_));
    } else {
        setStatusText(L10n::batchFinished(batchCompletedCount_, batchFailedCount_));
    }
}

// Keeps the failed count and the list of lines in step, one line for each failed photo.
void MacWorkspaceModel::recordBatchFailure(const QString& fileName, const QString& reason) {
    setBatchFailedCount(batchFailedCount_ + 1);
    // Both values go into one arg() call, which substitutes in a single pass. A file name
    // containing "%2" is therefore kept as it is; chained calls would replace it with the reason.
    batchFailures_.append(L10n::text("batch.failureLine").arg(fileName, reason));
    emit batchFailuresChanged();
}

// The result holds either an editor with a photo and an empty failure text, or a null editor and a
// text ready to show. Callers need only test the editor.
QCoro::Task<MacWorkspaceModel::OwnEditor> MacWorkspaceModel::openInOwnEditor(QString path) {
    std::shared_ptr<EditorSession> editor = editorFactory().makeSession();
    auto opening = editor->openPhoto(path, false, CancellationToken{});
    co_await opening;
    auto decoding = editor->awaitFullDecode();
    co_await decoding;
    // Asked only after the full decode has been awaited, so a photo that fails late in decoding
    // counts as not opened.
    if (editor->hasPhoto()) co_return OwnEditor{std::move(editor), QString()};
    const std::shared_ptr<EditorViewModel> model = editor->viewModel();
    // The reason is a text key, not a finished message; an empty one falls back to the general
    // open failure.
    const QString reason = model ? model->failedPhotoReason() : QString();
    co_return OwnEditor{nullptr, L10n::text(reason.isEmpty() ? QStringLiteral("batch.failure.open") : reason)};
}

// Photos are handled strictly one after another, and a failure is recorded before moving on to the
// next. The list and profile are taken by value because the run outlives the startBatch() call
// that passed them.
QCoro::Task<> MacWorkspaceModel::runBatch(std::vector<ImageFileItem> items, EditProfile profile) {
    const std::shared_ptr<MacWorkspaceModel> self = shared_from_this();  // the run holds the window's model
    std::optional<QString> accessed;
    if (profile.copiesOnly && profile.destination == ProfileDestination::fixedFolder)
        if (const auto folder = fixedFolderOf(profile); folder && FileAccessGate::shared().startAccessing(*folder))
            accessed = folder;

    for (std::size_t i = 0; i < items.size(); ++i) {
        if (batchCancelRequested_) break;
        const ImageFileItem& item = items[i];
        // Counts photos begun, from 1, including those that then fail: with the third of 5 in work
        // it is 3, whatever the completed count.
        setBatchCurrent(int(i) + 1);
        setBatchFileName(item.name);

        // A photo whose first read fails in the decode worker is never opened here.
        auto checking = runInPool([editors = environment_.editors, path = item.url] {
            return editors->firstReadRefusal(path);
        });
        if (const std::optional<QString> refusal = co_await checking) {
            recordBatchFailure(item.name, L10n::text(*refusal));
            continue;
        }
        auto opening = openInOwnEditor(item.url);
        OwnEditor opened = co_await opening;
        if (!opened.editor) {
            recordBatchFailure(item.name, opened.failure);
            continue;
        }
        std::shared_ptr<EditorSession> editor = std::move(opened.editor);
        auto running = editor->applyProfile(profile, CancellationToken{});
        const ProfileRunOutcome outcome = co_await running;
        // Tested before the outcome, so a profile run that ends in failure after a cancel adds no
        // failure line. A cancel that arrives later, during rendering or writing, lets this photo
        // finish and be counted.
        if (batchCancelRequested_) break;  // this photo is neither written nor counted
        if (outcome.kind != ProfileRunOutcome::Kind::succeeded) {
            recordBatchFailure(item.name,
                               outcome.failure ? outcome.failure->message() : L10n::text("batch.failure.profile"));
            if (outcome.failure) setStatusText(outcome.failure->message());
            continue;
        }
        auto rendering = editor->renderForExport(profile.scaleSpec(), std::nullopt);
        auto rendered = co_await rendering;
        editor.reset();  // only the rendered pixels are needed from here on
        if (!rendered) {
            qCWarning(batchLog()) << "Batch render failed for" << item.url << ":" << rendered.error().message;
            recordBatchFailure(item.name, L10n::text("batch.failure.render"));
            continue;
        }
        auto writing = exportBatchResult(std::move(*rendered), item.url, profile);
        const auto written = co_await writing;
        if (written) {
            setBatchCompletedCount(batchCompletedCount_ + 1);
        } else {
            qCWarning(batchLog()) << "Batch result not written for" << item.url << ":" << written.error();
            recordBatchFailure(item.name, L10n::text("batch.failure.write").arg(written.error()));
        }
    }

    // Both ways out of the loop, the end of the list and a cancel, lead here, so the folder access
    // begun above is also ended after a cancel.
    finishBatchProgress();
    // Only a run with no cancel, no failure and at least one written photo counts: 3 of 3 does, 2
    // written with 1 failed does not.
    if (!batchCancelRequested_ && batchFailedCount_ == 0 && batchCompletedCount_ > 0)
        ReviewPrompt::recordSuccessfulBatch();
    if (accessed) FileAccessGate::shared().stopAccessing(*accessed);
}

// Writes one rendered photo in the pool, over its source or as a copy. The error text goes back to
// runBatch(), which logs it and puts it in the failure line.
QCoro::Task<std::expected<QString, QString>> MacWorkspaceModel::exportBatchResult(Bitmap image, QString source,
                                                                                 EditProfile profile) {
    if (!profile.copiesOnly) {
        auto saving = runInPool(
            [image = std::move(image), source, profile] { return saveBatchResultInPlace(image, source, profile); });
        co_return co_await saving;
    }
    BatchCopyRequest request;
    request.source = source;
    request.profile = profile;
    switch (profile.destination) {
    case ProfileDestination::besideOriginal: request.folder = parentPath(standardizedPath(source)); break;
    case ProfileDestination::fixedFolder: {
        // Resolved again for every photo, so a folder lost in mid-run fails the remaining photos
        // one by one instead of stopping the run.
        const auto folder = fixedFolderOf(profile);
        if (!folder) co_return std::unexpected(QStringLiteral("the destination folder cannot be found"));
        request.folder = *folder;
        break;
    }
    case ProfileDestination::askEachTime:
        co_return std::unexpected(QStringLiteral("a batch run cannot ask for a destination"));
    }
    // A serial taken stays taken, also when the copy then fails.
    const qint64 serial =
        profile.naming == ProfileNamingStyle::dateSerial ? profiles().takeExportSerial(profile.id) : profile.exportSerial;
    // The time is read for each photo, not once for the run. Without dateSerial naming, the serial
    // comes from the run's own copy of the profile and is the same for every photo.
    request.baseName = profile.exportBaseName(source, QDateTime::currentDateTime(), serial);
    auto writing = runInPool([image = std::move(image), request] { return writeBatchCopy(image, request); });
    co_return co_await writing;
}

// Clears what the sheet shows but leaves the counts and the cancel flag, which the next
// resetBatchProgress() sets back.
void MacWorkspaceModel::dismissBatchProgress() {
    setShowBatchProgress(false);
    setBatchFinished(false);
    setBatchFileName(QString());
    setBatchSheetTitle(QString());
    setBatchProfileName(QString());
    if (!batchFailures_.isEmpty()) {
        batchFailures_.clear();
        emit batchFailuresChanged();
    }
}

}  // namespace quill
