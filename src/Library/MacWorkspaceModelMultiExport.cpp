// The multi-export: several highlighted photos written as new files in one run,
// reported through the batch progress fields and sheet.
#include "Library/MacWorkspaceModel.h"

#include "Library/LibraryPaths.h"
#include "Model/ProfileStore.h"
#include "Platform/Bookmark.h"
#include "Platform/FileAccessGate.h"
#include "Platform/L10n.h"
#include "Platform/Log.h"
#include "Platform/ReviewPrompt.h"

namespace quill {
namespace {

const QLoggingCategory& multiExportLog() {
    return logCategory("Library");
}

}  // namespace

QCoro::Task<std::optional<QString>> MacWorkspaceModel::chooseExportFolder() {
    WorkspaceUi* panels = ui();
    if (!panels) co_return std::nullopt;
    auto choosing = panels->chooseExportFolder(L10n::text("common.export"));
    const std::optional<QString> folder = co_await choosing;
    if (!folder || folder->isEmpty()) co_return std::nullopt;
    co_return standardizedPath(*folder);
}

QCoro::Task<> MacWorkspaceModel::exportMultiple(std::vector<QString> urls, std::optional<ExportPixelSize> pixelSize,
                                                std::optional<ExportScaleDraft> scaleDraft, bool plainCopies) {
    const std::shared_ptr<MacWorkspaceModel> self = shared_from_this();  // the run holds the window's model
    if (showBatchProgress_ && !batchFinished_) co_return;
    if (urls.empty()) co_return;

    std::optional<EditProfile> chosen = plainCopies ? std::nullopt : profiles().activeProfile();
    if (pixelSize && chosen && !chosen->copiesOnly) chosen.reset();
    MultiExportDestination destination;
    bool ask = !chosen;
    if (chosen) {
        switch (chosen->destination) {
        case ProfileDestination::besideOriginal: break;
        case ProfileDestination::askEachTime: ask = true; break;
        case ProfileDestination::fixedFolder: {
            std::optional<QString> folder;
            if (chosen->destinationBookmark)
                if (const auto resolved = resolveBookmark(*chosen->destinationBookmark); resolved && !resolved->path.isEmpty())
                    folder = resolved->path;
            if (folder) {
                destination.folder = folder;
                destination.stopAccess = FileAccessGate::shared().startAccessing(*folder);
            } else {
                ask = true;
            }
            break;
        }
        }
    }
    if (ask) {
        auto choosing = chooseExportFolder();
        const std::optional<QString> folder = co_await choosing;
        if (!folder) co_return;  // cancelled: no sheet, no message
        destination.folder = folder;
    }
    const auto stopAccess = [&] {
        if (destination.folder && destination.stopAccess) FileAccessGate::shared().stopAccessing(*destination.folder);
    };
    if (showBatchProgress_ && !batchFinished_) {  // a run started while the panel was shown
        stopAccess();
        co_return;
    }
    const EditProfile effective = chosen ? *chosen : temporaryExportProfile();
    const std::optional<QString> openPhoto =
        selectedImageURL_ ? std::optional<QString>(standardizedPath(*selectedImageURL_)) : std::nullopt;

    resetBatchProgress(L10n::text("common.export"), QString(), int(urls.size()));
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (batchCancelRequested_) break;
        const QString url = standardizedPath(urls[i]);
        setBatchCurrent(int(i) + 1);
        setBatchFileName(lastPathComponent(url));

        // The open photo by the window's editor, only while that editor holds this
        // very photo (it still holds the previous one while the current one opens).
        const std::optional<QString> windowPhoto = editor_->sourceImageURL();
        std::shared_ptr<EditorSession> editor;
        if (openPhoto == url && editor_->hasPhoto() && windowPhoto && standardizedPath(*windowPhoto) == url) {
            editor = editor_;
            auto decoding = editor->awaitFullDecode();
            co_await decoding;
        } else {
            auto opening = openInOwnEditor(url);
            OwnEditor opened = co_await opening;
            if (!opened.editor) {
                recordBatchFailure(lastPathComponent(url), opened.failure);
                continue;
            }
            editor = std::move(opened.editor);
        }
        if (batchCancelRequested_) break;  // this photo is neither written nor counted

        std::optional<ExportPixelSize> size = pixelSize;
        if (scaleDraft) {
            const Size own = editor->exportPixelSize();
            size = scaleDraft->targetPixelSize(own.width, own.height);
        }
        auto rendering = editor->renderForExport(std::nullopt, size);
        auto rendered = co_await rendering;
        if (!rendered) {
            qCWarning(multiExportLog()) << "Multi-export render failed for" << url << ":" << rendered.error().message;
            recordBatchFailure(lastPathComponent(url), L10n::text("batch.failure.render"));
            continue;
        }
        // The writer gets a reference that does not own the editor: a finished
        // coroutine's frame (with its arguments) is destroyed only after this one
        // suspends again, which would keep this photo's editor alive beside the
        // next one. This run holds the editor until the write has ended.
        const std::shared_ptr<EditorSession> borrowed(std::shared_ptr<void>(), editor.get());
        auto writing = writeMultiExportResult(std::move(*rendered), url, borrowed, effective, chosen, destination);
        const auto written = co_await writing;
        editor.reset();  // a fresh editor goes before the next photo's is made
        if (written) {
            setBatchCompletedCount(batchCompletedCount_ + 1);
        } else {
            qCWarning(multiExportLog()) << "Multi-export file not written for" << url << ":" << written.error().message;
            recordBatchFailure(lastPathComponent(url), L10n::text("batch.failure.write").arg(written.error().message));
        }
    }

    finishBatchProgress();
    if (!batchCancelRequested_ && batchFailedCount_ == 0 && batchCompletedCount_ > 0)
        ReviewPrompt::recordManualSaveOrExport();
    stopAccess();
}

}  // namespace quill
