#include "LUTLibrary/LUTImport.h"

#include "LUTLibrary/LUTCatalog.h"
#include "Platform/AtomicFile.h"
#include "Platform/Log.h"
#include "Platform/RegularFileRead.h"
#include "Render/CubeLUT.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>

#include <cerrno>

namespace quill {
namespace {

QString lastPathComponent(const QString& path) {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

bool isLUTCandidate(const QString& path) {
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && name.mid(dot + 1).compare(QLatin1String("cube"), Qt::CaseInsensitive) == 0;
}

std::optional<QStringList> listLUTFolder(const QString& folder) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return std::nullopt;
    QStringList entries;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        if (entry->d_name[0] == '.') continue;  // hidden, "." and ".."
        entries.push_back(prefix + QFile::decodeName(entry->d_name));
    }
    const bool failed = errno != 0;
    ::closedir(dir);
    if (failed) return std::nullopt;
    return entries;
}

std::optional<ImportedLUTFile> importLUTFile(const QString& path, const QString& filesDirectory) {
    const QString fileName = lastPathComponent(path);
    const auto bytes = readRegularFile(path, kMaxCubeLUTFileBytes);
    if (!bytes) return std::nullopt;
    auto parsed = parseCubeLUT(*bytes, fileName);
    if (!parsed) {
        qCInfo(logCategory("LUTLibrary")) << "Not importing" << path << ":" << parsed.error().message();
        return std::nullopt;
    }
    ImportedLUTFile imported{QUuid::createUuid(), parsed->displayName, fileName, parsed->prepared()};
    const QString destination = QDir(filesDirectory).filePath(lutStoredFileName(imported.id));
    if (auto written = writeFileAtomically(destination, *bytes); !written) {
        qCWarning(logCategory("LUTLibrary")) << "Cannot store LUT" << path << ":" << written.error().message;
        return std::nullopt;
    }
    return imported;
}

std::vector<QString> makeLUTImportJobs(const QStringList& paths, const LUTImportFilter& filter) {
    std::vector<QString> jobs;
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir()) {
            const auto entries = listLUTFolder(path);
            if (!entries) continue;
            for (const QString& entry : *entries) {
                if (isLUTCandidate(entry) && (!filter || filter(entry))) jobs.push_back(entry);
            }
        } else if (isLUTCandidate(path) && (!filter || filter(path))) {
            jobs.push_back(path);
        }
    }
    return jobs;
}

PreparedLUTImportBatch prepareLUTImportBatch(const std::vector<QString>& jobs, const QString& filesDirectory,
                                             std::int64_t firstSortOrder) {
    PreparedLUTImportBatch batch;
    std::int64_t next = firstSortOrder;
    for (const QString& job : jobs) {
        auto imported = importLUTFile(job, filesDirectory);
        if (!imported) {
            ++batch.skipped;
            continue;
        }
        batch.prepared.insert(imported->id, std::move(imported->prepared));
        batch.assets.push_back(
            LUTAsset{imported->id, std::move(imported->displayName), std::move(imported->originalFileName), next++});
    }
    return batch;
}

}  // namespace quill
