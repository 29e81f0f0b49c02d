#include "Library/SaveInPlaceRepair.h"

#include "Inpainting/InpaintMaskFiles.h"
#include "Library/CompanionFiles.h"
#include "Library/FileOperationJournal.h"
#include "Library/LibraryPaths.h"
#include "Model/EditSidecarDocument.h"
#include "Platform/FileKind.h"
#include "Platform/FileOps.h"
#include "Platform/Log.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace quill {
namespace {

using FileKind::entryExists;
using FileKind::isPlainFile;
using FileKind::isRealFolder;

// The set-aside companions a record names that belong to its photo: each original
// one of the photo's companion locations, each set-aside name one that
// planCompanionsAside gives it.
std::vector<SetAsideCompanion> recordedCompanions(const QJsonObject& record, const QString& photo) {
    const auto locations = companionLocations(photo);
    std::vector<SetAsideCompanion> found;
    for (const QJsonValue& value : record.value(QStringLiteral("companions")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString original = entry.value(QStringLiteral("original")).toString();
        const QString aside = entry.value(QStringLiteral("setAside")).toString();
        const bool known = std::any_of(locations.begin(), locations.end(),
                                       [&](const CompanionLocation& l) { return l.path == original; });
        const QString suffix = aside.mid(original.size());
        const bool named = aside.startsWith(original) &&
                           (suffix == QLatin1String(".applied") ||
                            (suffix.startsWith(QLatin1String(".applied-")) && suffix.size() > 9 &&
                             std::all_of(suffix.begin() + 9, suffix.end(), [](QChar c) { return c.isDigit(); })));
        if (known && named && !original.isEmpty()) found.push_back({original, aside});
    }
    return found;
}

}  // namespace

void repairInterruptedSavesInPlace(const QString& folder) {
    const QString canonical = QFileInfo(standardizedPath(folder)).canonicalFilePath();
    const QString wanted = canonical.isEmpty() ? standardizedPath(folder) : canonical;
    forEachInterruptedRecord(wanted, [&](const QJsonObject& record) {
        if (record.value(QStringLiteral("operation")).toString() != QLatin1String("saveInPlace"))
            return RecordOutcome::notMine;
        const QString photo = record.value(QStringLiteral("photo")).toString();
        const QString file = record.value(QStringLiteral("file")).toString();
        const auto before = FileFingerprint::readFrom(record);
        if (!isPlainAbsolutePath(photo) || !isPlainAbsolutePath(file) || !before) return RecordOutcome::done;
        if (resolvedFolderOf(photo) != wanted) return RecordOutcome::notMine;
        const std::vector<SetAsideCompanion> companions = recordedCompanions(record, photo);
        bool settled = true;
        if (before->matches(file)) {
            // The photo was not rewritten: its edits come back, unless new ones were
            // made since (then the set-aside ones go to the Trash).
            qCInfo(logCategory("Library")) << "Putting back the edits of" << photo << "after an interrupted save";
            for (const SetAsideCompanion& c : companions) {
                if (!isPlainFile(c.setAside)) continue;
                if (entryExists(c.original)) {
                    if (!trashSetAsideCompanions({c})) settled = false;
                    continue;
                }
                const QString place = QFileInfo(c.original).path();
                if (place == hiddenMaskFolder(photo)) EditSidecarDocument::ensureHiddenFolder(place);
                if (!isRealFolder(place) || !FileOps::moveNoReplace(c.setAside, c.original)) {
                    qCWarning(logCategory("Library")) << "Cannot put back" << c.original;
                    settled = false;
                }
            }
        } else {
            // The photo holds its edits in its pixels now.
            settled = trashSetAsideCompanions(companions);
        }
        return settled ? RecordOutcome::done : RecordOutcome::retry;
    });
}

}  // namespace quill
