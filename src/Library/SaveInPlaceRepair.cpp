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

// The set-aside companions a record names that belong to its photo, at the
// photo's place now (`photo`, its folder found again): each original one of the
// recorded photo's companion locations, each set-aside name one that
// planCompanionsAside gives it, both moved to the same location of `photo`.
std::vector<SetAsideCompanion> recordedCompanions(const QJsonObject& record, const QString& recordedPhoto,
                                                  const QString& photo) {
    const auto recorded = companionLocations(recordedPhoto);
    const auto here = companionLocations(photo);
    std::vector<SetAsideCompanion> found;
    for (const QJsonValue& value : record.value(QStringLiteral("companions")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString original = entry.value(QStringLiteral("original")).toString();
        const QString aside = entry.value(QStringLiteral("setAside")).toString();
        const auto location = std::find_if(recorded.begin(), recorded.end(),
                                           [&](const CompanionLocation& l) { return l.path == original; });
        const QString suffix = aside.mid(original.size());
        const bool named = aside.startsWith(original) &&
                           (suffix == QLatin1String(".applied") ||
                            (suffix.startsWith(QLatin1String(".applied-")) && suffix.size() > 9 &&
                             std::all_of(suffix.begin() + 9, suffix.end(), [](QChar c) { return c.isDigit(); })));
        if (location == recorded.end() || !named || original.isEmpty()) continue;
        const QString now = here[std::size_t(location - recorded.begin())].path;
        found.push_back({now, now + suffix});
    }
    return found;
}

// Puts back (or, when new ones were made since, sends to the Trash) the set-aside
// companions of a photo that was not rewritten; false when some must wait.
bool putBack(const std::vector<SetAsideCompanion>& companions, const QString& photo) {
    bool settled = true;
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
    return settled;
}

}  // namespace

void repairInterruptedSavesInPlace(const QString& folder) {
    const QString canonical = QFileInfo(standardizedPath(folder)).canonicalFilePath();
    const QString wanted = canonical.isEmpty() ? standardizedPath(folder) : canonical;
    forEachInterruptedRecord(wanted, [&](const QJsonObject& record) {
        if (record.value(QStringLiteral("operation")).toString() != QLatin1String("saveInPlace"))
            return RecordOutcome::notMine;
        const QString recordedPhoto = record.value(QStringLiteral("photo")).toString();
        const QString file = record.value(QStringLiteral("file")).toString();
        const auto before = FileFingerprint::readFrom(record);
        if (!isPlainAbsolutePath(recordedPhoto) || !isPlainAbsolutePath(file) || !before) return RecordOutcome::done;
        // The photo's folder is found by what it is, not by the path it had: it may
        // have been renamed, or the link it was reached through pointed elsewhere.
        if (!isRecordedFolder(record, "photo", wanted)) return RecordOutcome::notMine;
        const QString photo = wanted + QLatin1Char('/') + QFileInfo(recordedPhoto).fileName();
        const std::vector<SetAsideCompanion> companions = recordedCompanions(record, recordedPhoto, photo);
        // The file written is the photo's own, unless the photo is a link to a file
        // elsewhere (then that file, where the record names it).
        const QString written = QFileInfo(file).path() == QFileInfo(recordedPhoto).path()
                                    ? wanted + QLatin1Char('/') + QFileInfo(file).fileName()
                                    : file;
        bool settled = true;
        if (before->matches(written)) {
            // The photo was not rewritten: its edits come back, unless new ones were
            // made since (then the set-aside ones go to the Trash).
            qCInfo(logCategory("Library")) << "Putting back the edits of" << photo << "after an interrupted save";
            settled = putBack(companions, photo);
        } else {
            // The photo holds its edits in its pixels now.
            settled = trashSetAsideCompanions(companions);
        }
        return settled ? RecordOutcome::done : RecordOutcome::retry;
    });
}

}  // namespace quill
