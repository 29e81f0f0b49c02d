/*
 * Finds candidate `.cube` files, then reads, checks and copies each into the files folder under a
 * fresh UUID. In the batch path makeLUTImportJobs() expands folders into a flat job list, and
 * prepareLUTImportBatch() passes each job to importLUTFile(), gathering successes and skips
 * separately. Candidates are judged by name alone at first; whether one is a readable regular file
 * with valid contents is settled only when it is imported. No state is shared between calls.
 */
#include "LUTLibrary/LUTImport.h"

#include "LUTLibrary/LUTCatalog.h"
#include "Platform/AtomicFile.h"
#include "Platform/L10n.h"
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

// Trailing slashes are removed first, so "/luts/film/" gives "film" rather than an empty name.
// Without any slash lastIndexOf() returns -1 and the whole text is kept; "/" alone gives an empty
// name.
QString lastPathComponent(const QString& path) {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

const char* reasonKey(LUTImportSkip::Reason reason) {
    switch (reason) {
        case LUTImportSkip::Reason::notCube: return "lut.skip.notCube";
        case LUTImportSkip::Reason::notChosen: return "lut.skip.notChosen";
        case LUTImportSkip::Reason::folderUnreadable: return "lut.skip.folderUnreadable";
        case LUTImportSkip::Reason::unreadable: return "lut.skip.unreadable";
        case LUTImportSkip::Reason::tooLarge: return "lut.skip.tooLarge";
        case LUTImportSkip::Reason::notALUT: return "lut.skip.notALUT";
        case LUTImportSkip::Reason::notStored: return "lut.skip.notStored";
    }
    // Reached only for a value outside the enumeration. The switch has no default, which lets a
    // compiler warn when a new reason is not handled.
    return "lut.skip.unreadable";
}

}  // namespace

QString LUTImportSkip::description() const {
    // The parser's own message says more than the general text, so it is preferred; a notALUT skip
    // without a parse error falls back to the localised reason.
    const QString why = reason == Reason::notALUT && parseError ? parseError->message() : L10n::text(reasonKey(reason));
    return L10n::format("lut.skip.line", fileName, why);
}

bool isLUTCandidate(const QString& path) {
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // `dot` is -1 for a name without a dot and 0 for ".cube", and both fail the test. The file
    // system is not consulted, so a folder named "x.cube" passes too.
    return dot > 0 && name.mid(dot + 1).compare(QLatin1String("cube"), Qt::CaseInsensitive) == 0;
}

std::optional<QStringList> listLUTFolder(const QString& folder) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return std::nullopt;
    QStringList entries;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (;;) {
        // readdir() returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before every call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        if (entry->d_name[0] == '.') continue;  // hidden, "." and ".."
        entries.push_back(prefix + QFile::decodeName(entry->d_name));
    }
    // Kept before closedir(), which may change errno. A listing that broke off halfway is
    // discarded rather than returned as if it were complete.
    const bool failed = errno != 0;
    ::closedir(dir);
    if (failed) return std::nullopt;
    return entries;
}

std::expected<ImportedLUTFile, LUTImportSkip> importLUTFile(const QString& path, const QString& filesDirectory) {
    const QString fileName = lastPathComponent(path);
    const auto skip = [&](LUTImportSkip::Reason reason, std::optional<CubeLUTParseError> error = std::nullopt) {
        return std::unexpected(LUTImportSkip{fileName, reason, std::move(error)});
    };
    // The same bytes are parsed and later written, so a change to the source file in between
    // cannot put unchecked contents into the library.
    const auto bytes = readRegularFile(path, kMaxCubeLUTFileBytes);
    if (!bytes)
        return skip(bytes.error().kind == RegularFileReadError::Kind::tooLarge ? LUTImportSkip::Reason::tooLarge
                                                                               : LUTImportSkip::Reason::unreadable);
    auto parsed = parseCubeLUT(*bytes, fileName);
    if (!parsed) {
        qCInfo(logCategory("LUTLibrary")) << "Not importing" << path << ":" << parsed.error().message();
        return skip(LUTImportSkip::Reason::notALUT, parsed.error());
    }
    // The cube is prepared before the file is written, and the new UUID names the destination, so
    // two imports of the same source become two separate LUTs.
    ImportedLUTFile imported{QUuid::createUuid(), parsed->displayName, fileName, parsed->prepared()};
    const QString destination = QDir(filesDirectory).filePath(lutStoredFileName(imported.id));
    if (auto written = writeFileAtomically(destination, *bytes); !written) {
        qCWarning(logCategory("LUTLibrary")) << "Cannot store LUT" << path << ":" << written.error().message;
        return skip(LUTImportSkip::Reason::notStored);
    }
    return imported;
}

std::vector<QString> makeLUTImportJobs(const QStringList& paths, const LUTImportFilter& filter) {
    std::vector<QString> jobs;
    for (const QString& path : paths) {
        // Tested before the name, so a chosen folder called "x.cube" is listed instead of being
        // taken for a file. isDir() follows links, so a link to a folder is listed as well.
        if (QFileInfo(path).isDir()) {
            const auto entries = listLUTFolder(path);
            if (!entries) continue;
            for (const QString& entry : *entries) {
                // An empty filter accepts every candidate. Sub-folders are not entered, but one
                // with a `.cube` name becomes a job and is refused when it is read.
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
    // Advances only on success, so failures leave no gap: starting at 5, a success, a failure and
    // a success get 5 and 6.
    std::int64_t next = firstSortOrder;
    for (const QString& job : jobs) {
        auto imported = importLUTFile(job, filesDirectory);
        if (!imported) {
            ++batch.skipped;
            batch.skippedFiles.push_back(std::move(imported.error()));
            continue;
        }
        batch.prepared.insert(imported->id, std::move(imported->prepared));
        batch.assets.push_back(
            LUTAsset{imported->id, std::move(imported->displayName), std::move(imported->originalFileName), next++});
    }
    return batch;
}

}  // namespace quill
