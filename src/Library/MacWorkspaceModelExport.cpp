// The export of the open photo and the one-file writer of the multi-export.
#include "Library/MacWorkspaceModel.h"

#include "Library/LibraryPaths.h"
#include "Model/ProfileStore.h"
#include "Platform/FileOps.h"
#include "Platform/Tasks.h"

#include <QDateTime>

namespace quill {

EditProfile MacWorkspaceModel::temporaryExportProfile() {
    EditProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = QStringLiteral("tmp");
    profile.color = ProfileColorLabel::teal;
    profile.sortOrder = 0;
    profile.copiesOnly = true;
    profile.destination = ProfileDestination::besideOriginal;
    profile.naming = ProfileNamingStyle::keepName;
    profile.outputFormat = ProfileOutputFormat::matchSource;
    profile.outputQuality = 0.92;
    profile.exportSerial = 1;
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
                                                   QStringLiteral("A copy cannot replace its photo: %1").arg(source)});
    if (chosen) job.quality = chosen->outputQualityForExtension(job.extension);
    job.properties = editor->sourceImageProperties();
    job.image = std::move(image);

    auto writing = runInPool([job = std::move(job)] { return writeExportFile(job); });
    co_return co_await writing;
}

}  // namespace quill
