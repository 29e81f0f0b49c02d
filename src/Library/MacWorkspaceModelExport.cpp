// The export of the open photo and the one-file writer of the multi-export.
#include "Library/MacWorkspaceModel.h"

#include "Library/LibraryPaths.h"
#include "Model/ProfileStore.h"
#include "Model/QuillmarrowExportNaming.h"
#include "Platform/Bookmark.h"
#include "Platform/FileAccessGate.h"
#include "Platform/FileOps.h"
#include "Platform/L10n.h"
#include "Platform/L10nMessages.h"
#include "Platform/ReviewPrompt.h"
#include "Platform/Tasks.h"
#include "Platform/WriteFailureReason.h"
#include "Render/ContainedDecoding.h"
#include "Render/ImageOpenPreviewPayload.h"

#include <QDateTime>
#include <QFileInfo>

namespace quill {
namespace {

// Security-scoped access to a fixed destination folder, held until the export ends.
class FolderAccess {
public:
    FolderAccess() = default;
    FolderAccess(const FolderAccess&) = delete;
    FolderAccess& operator=(const FolderAccess&) = delete;
    ~FolderAccess() {
        if (started_) FileAccessGate::shared().stopAccessing(*started_);
    }
    void start(const QString& folder) {
        if (FileAccessGate::shared().startAccessing(folder)) started_ = folder;
    }

private:
    std::optional<QString> started_;
};

// More copies of one name than anyone keeps; past them the panel suggests the name as it is.
constexpr int kMaxSuggestedCopies = 10'000;

// The name a save panel suggests: the export's own name, unless in the folder the
// panel opens in that name is the photo itself, whose replacement the export
// refuses; then the first copy name free there ("photo_ST.jpg", "photo_ST_2.jpg",
// …), so the panel never asks a question whose only answer fails.
QString panelSuggestion(const QString& suggestedName, const QString& baseName, const QString& extension,
                        const QString& folder, const std::optional<QString>& source) {
    if (!source || folder.isEmpty() || !FileOps::isSameFile(appendingPathComponent(folder, suggestedName), *source))
        return suggestedName;
    for (int copy = 1; copy <= kMaxSuggestedCopies; ++copy) {
        const QString name = QuillmarrowExportNaming::copyFileName(baseName, extension, copy);
        if (!QFileInfo::exists(appendingPathComponent(folder, name))) return name;
    }
    return suggestedName;
}

}  // namespace

void MacWorkspaceModel::showExportFailure(const char* key) {
    // The failures of an export and of a save in place are plain messages: they
    // leave the error style as it is (a refusal alone is shown as an error).
    setStatusText(L10n::text(key));
}

std::optional<QString> MacWorkspaceModel::exportSourcePhoto() const {
    if (openImageTask_.isValid() && !openImageTask_.isFinished()) return std::nullopt;
    const std::optional<QString> source = editor_->sourceImageURL();
    if (!source || !selectedImageURL_) return std::nullopt;
    if (standardizedPath(*source) != standardizedPath(*selectedImageURL_)) return std::nullopt;
    return standardizedPath(*source);
}

QString MacWorkspaceModel::exportPanelStartFolder(const std::optional<QString>& source) const {
    if (lastExportPanelFolder_ && isFolderAt(*lastExportPanelFolder_)) return *lastExportPanelFolder_;
    if (source) {
        const QString folder = parentPath(standardizedPath(*source));
        if (isFolderAt(folder)) return folder;
    }
    return {};
}

QCoro::Task<> MacWorkspaceModel::exportImages(std::optional<ExportPixelSize> pixelSize,
                                              std::optional<ExportScaleDraft> scaleDraft) {
    std::vector<QString> urls = orderedSelectedImageURLs();
    if (urls.size() > 1) {
        auto running = exportMultiple(std::move(urls), pixelSize, scaleDraft);
        co_await running;
    } else {
        auto running = exportOpenPhoto(pixelSize);
        co_await running;
    }
}

QCoro::Task<> MacWorkspaceModel::exportOpenPhoto(std::optional<ExportPixelSize> pixelSize) {
    const auto self = shared_from_this();
    const std::optional<EditProfile> active = profiles_->activeProfile();
    if (active && !pixelSize && !active->copiesOnly) {
        co_await saveInPlace();
        co_return;
    }
    co_await exportCopy(pixelSize);
}

QCoro::Task<> MacWorkspaceModel::exportCopy(std::optional<ExportPixelSize> pixelSize) {
    const auto self = shared_from_this();
    const std::shared_ptr<EditorSession> editor = editor_;
    // A photo still opening, or the editor still holding the photo being left,
    // must not be written under the current photo's name.
    const bool opening = openImageTask_.isValid() && !openImageTask_.isFinished();
    const std::optional<QString> source = editor->sourceImageURL();
    if (opening || (source && selectedImageURL_ && !exportSourcePhoto())) {
        showExportFailure("status.exportFailed");
        co_return;
    }
    std::optional<EditProfile> profile = profiles_->activeProfile();
    if (profile && pixelSize && !profile->copiesOnly) profile.reset();

    // The facts of the photo rendered, read before another photo could be opened.
    const bool cutout = editor->backgroundRemoved();
    const std::optional<ImageProperties> properties = editor->sourceImageProperties();
    auto rendering = editor->renderForExport(std::nullopt, pixelSize);
    auto rendered = co_await rendering;
    if (!rendered) {
        showExportFailure("status.exportFailed");
        co_return;
    }

    const qint64 serial = profile && profile->naming == ProfileNamingStyle::dateSerial
                              ? profiles_->takeExportSerial(profile->id)
                              : (profile ? profile->exportSerial : 1);
    const EditProfile naming = profile.value_or(temporaryExportProfile());
    const QString baseName = naming.exportBaseName(source, QDateTime::currentDateTime(), serial);
    const QString extension =
        cutout ? QStringLiteral("png")
               : EditProfile::outputExtension(profile ? profile->outputFormat : ProfileOutputFormat::matchSource,
                                              source ? std::optional<QString>(pathExtension(*source)) : std::nullopt);
    const QString suggestedName = baseName + QLatin1Char('.') + extension;

    // Where: a target the user confirmed in a panel may be replaced; a profile's
    // folder gets a new file.
    std::optional<QString> target;
    bool confirmed = false;
    std::optional<double> quality;
    FolderAccess access;
    if (!profile) {
        WorkspaceUi* panels = ui();
        if (!panels) co_return;
        const QString startFolder = exportPanelStartFolder(source);
        auto asking = panels->presentExportSavePanel(
            panelSuggestion(suggestedName, baseName, extension, startFolder, source), *rendered, properties, cutout,
            startFolder, source);
        const std::optional<MacExportSavePanelResult> answer = co_await asking;
        if (!answer) co_return;
        target = answer->url;
        lastExportPanelFolder_ = parentPath(standardizedPath(*target));
        // The panel confirmed replacing the name it returned, not one we complete.
        confirmed = !pathExtension(*target).isEmpty();
        if (!confirmed) *target += QLatin1Char('.') + exportSaveFormatExtension(answer->format);
        if (answer->format != ExportSaveFormat::png) quality = std::clamp(answer->quality, 0.05, 1.0);
    } else {
        std::optional<QString> folder;
        if (profile->destination == ProfileDestination::fixedFolder && profile->destinationBookmark) {
            if (const auto resolved = resolveBookmark(*profile->destinationBookmark); resolved && isFolderAt(resolved->path)) {
                folder = standardizedPath(resolved->path);
                access.start(*folder);
            }
        } else if (profile->destination == ProfileDestination::besideOriginal && source) {
            folder = parentPath(*source);
        }
        if (folder) {
            target = appendingPathComponent(*folder, suggestedName);
        } else {
            WorkspaceUi* panels = ui();
            if (!panels) co_return;
            const QString startFolder = exportPanelStartFolder(source);
            auto asking = panels->chooseExportFile(panelSuggestion(suggestedName, baseName, extension, startFolder, source),
                                                   cutout, startFolder, source);
            target = co_await asking;
            if (!target) co_return;
            lastExportPanelFolder_ = parentPath(standardizedPath(*target));
            confirmed = !pathExtension(*target).isEmpty();
            if (!confirmed) *target += QLatin1Char('.') + extension;
        }
    }

    if (source && FileOps::isSameFile(*target, *source)) {
        setStatusText(L10n::text("status.exportCopiesOnly"));
        setStatusIsError(true);
        if (WorkspaceUi* panels = ui()) panels->beep();
        co_return;
    }

    ExportFileJob job;
    job.image = std::move(*rendered);
    job.folder = parentPath(*target);
    job.baseName = fileNameWithoutExtension(lastPathComponent(*target));
    const QString targetExtension = pathExtension(*target);
    job.extension = cutout ? QStringLiteral("png") : targetExtension;
    // A cut-out under another extension is named as the PNG it is, as a new file.
    job.replaceConfirmed = confirmed && job.extension.compare(targetExtension, Qt::CaseInsensitive) == 0;
    if (profile) quality = profile->outputQualityForExtension(job.extension);
    job.quality = quality;
    job.properties = properties;

    auto writing = runInPool([job = std::move(job)] { return writeExportFile(job); });
    const auto written = co_await writing;
    if (!written) {
        // A full disk or a read-only folder is said in words: the person can act on it.
        setStatusText(withWriteFailureReason(L10n::text("status.exportFailed"), written.error().error));
        // A failed write is not shown as an error; a failed encoding leaves the style.
        if (written.error().kind == ExportWriteError::Kind::writeFailed) setStatusIsError(false);
        co_return;
    }
    const QString suffix = profile ? QStringLiteral(" [") + profile->name + QLatin1Char(']') : QString();
    setStatusText(L10n::statusExported(suffix, lastPathComponent(*written)));
    setStatusIsError(false);
    ReviewPrompt::recordManualSaveOrExport();
}

void MacWorkspaceModel::presentExportScaleSheet() {
    Size size;
    if (editor_->hasPhoto()) {
        size = editor_->exportPixelSize();
    } else if (const std::vector<QString> urls = orderedSelectedImageURLs(); urls.size() >= 2) {
        const PhotoFileInfo info = containedPhotoFileInfo(urls.front());  // a photo not opened
        size = Size{double(info.pixelWidth), double(info.pixelHeight)};
    } else {
        return;
    }
    if (!(size.width > 1) || !(size.height > 1)) return;
    setPendingExportPixels(std::nullopt);
    setPendingExportScaleDraft(std::nullopt);
    setExportScaleDraft(ExportScaleDraft(size.width, size.height));
    setShowExportScaleSheet(true);
}

void MacWorkspaceModel::confirmExportScaleSheet() {
    setPendingExportPixels(ExportPixelSize{exportScaleDraft_.width, exportScaleDraft_.height});
    setPendingExportScaleDraft(orderedSelectedImageURLs().size() >= 2 ? std::optional(exportScaleDraft_)
                                                                       : std::nullopt);
    setShowExportScaleSheet(false);
}

void MacWorkspaceModel::cancelExportScaleSheet() {
    setPendingExportPixels(std::nullopt);
    setPendingExportScaleDraft(std::nullopt);
    setShowExportScaleSheet(false);
}

EditProfile MacWorkspaceModel::temporaryExportProfile() {
    EditProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = QStringLiteral("tmp");
    profile.naming = ProfileNamingStyle::keepName;
    return profile;
}

QCoro::Task<std::expected<QString, ExportWriteError>> MacWorkspaceModel::writeMultiExportResult(
    Bitmap image, QString source, std::shared_ptr<EditorSession> editor, EditProfile effective,
    std::optional<EditProfile> chosen, MultiExportDestination destination) {
    const qint64 serial = effective.naming == ProfileNamingStyle::dateSerial && chosen
                              ? profiles_->takeExportSerial(chosen->id)
                              : (chosen ? chosen->exportSerial : effective.exportSerial);
    ExportFileJob job;
    job.baseName = effective.exportBaseName(source, QDateTime::currentDateTime(), serial);
    job.extension = editor->backgroundRemoved()
                        ? QStringLiteral("png")
                        : EditProfile::outputExtension(chosen ? chosen->outputFormat : ProfileOutputFormat::matchSource,
                                                       pathExtension(source));
    job.folder = destination.folder.value_or(parentPath(source));
    if (FileOps::isSameFile(appendingPathComponent(job.folder, job.baseName + QLatin1Char('.') + job.extension), source))
        co_return std::unexpected(ExportWriteError{ExportWriteError::Kind::sameFile,
                                                   QStringLiteral("A copy cannot replace its photo: %1").arg(source), 0});
    if (chosen) job.quality = chosen->outputQualityForExtension(job.extension);
    job.properties = editor->sourceImageProperties();
    job.image = std::move(image);

    auto writing = runInPool([job = std::move(job)] { return writeExportFile(job); });
    co_return co_await writing;
}

}  // namespace quill
