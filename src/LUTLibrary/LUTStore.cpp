/*
 * Keeps an ordered LUT list in memory in step with a catalogue file that other running copies may
 * also write. A change is a function from the stored list to the next one: commit takes the file
 * lock, reads the catalogue afresh, applies the function, writes the result and hands it to adopt,
 * which updates the cube cache before setItems replaces the list and emits itemsChanged. Imports
 * put their file copies on disk first and commit afterwards, while a delete commits first and
 * removes the copy last, so the written catalogue does not name a copy that these steps have taken
 * away.
 */
#include "LUTLibrary/LUTStore.h"

#include "LUTLibrary/LUTCatalog.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileLock.h"
#include "Platform/Log.h"
#include "Platform/PersonalNames.h"
#include "Platform/RegularFileRead.h"
#include "Platform/Tasks.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace quill {
namespace {

const QLoggingCategory& logLUT() { return logCategory("LUTLibrary"); }

// Equal orders can occur: once the largest stored order is the int64 maximum, further imports all
// get that same value. The stable sort keeps such LUTs in the order they already have in the list.
void sortBySortOrder(std::vector<LUTAsset>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const LUTAsset& a, const LUTAsset& b) { return a.sortOrder < b.sortOrder; });
}

// Takes the maximum rather than the count, because loads and imports leave gaps: orders 0, 4 and 7
// give 8, where the count would give 3 and place the new LUT before the last one.
std::int64_t nextSortOrderOf(const std::vector<LUTAsset>& items) {
    if (items.empty()) return 0;
    const auto largest = std::max_element(items.begin(), items.end(), [](const LUTAsset& a, const LUTAsset& b) {
                             return a.sortOrder < b.sortOrder;
                         })->sortOrder;
    // Adding 1 to the int64 maximum would be signed overflow, so the value stays there and the new
    // LUT shares it.
    return largest == std::numeric_limits<std::int64_t>::max() ? largest : largest + 1;
}

// The stored list in `mine`'s order: the LUTs this copy shows first, in its
// order, then those another copy added, in their stored order; renumbered.
std::vector<LUTAsset> inOrderOf(const std::vector<LUTAsset>& mine, std::vector<LUTAsset> stored) {
    std::vector<LUTAsset> ordered;
    ordered.reserve(stored.size());
    // Only the order comes from `mine`; the records are the stored ones. With mine B, A, C and
    // stored A, B, D the result is B, A, D numbered 0, 1, 2: C, which another copy deleted, does
    // not come back, and D, which this copy has not seen, goes last.
    for (const LUTAsset& m : mine) {
        const auto found = std::find_if(stored.begin(), stored.end(), [&](const LUTAsset& s) { return s.id == m.id; });
        if (found != stored.end()) ordered.push_back(*found);
    }
    for (const LUTAsset& s : stored)
        if (std::none_of(mine.begin(), mine.end(), [&](const LUTAsset& m) { return m.id == s.id; })) ordered.push_back(s);
    for (std::size_t i = 0; i < ordered.size(); ++i) ordered[i].sortOrder = std::int64_t(i);
    return ordered;
}

// The background half of importPrepared: values in, a batch out; never touches a store.
QFuture<PreparedLUTImportBatch> prepareInBackground(const QStringList& paths, const LUTImportFilter& filter,
                                                    const QString& filesDirectory, std::int64_t firstSortOrder) {
    // The captures are copies because the pool thread can run after the caller's references have
    // gone.
    return runInPool([paths, filter, filesDirectory, firstSortOrder] {
        return prepareLUTImportBatch(makeLUTImportJobs(paths, filter), filesDirectory, firstSortOrder);
    });
}

}  // namespace

LUTStore::LUTStore(QString directory, LUTCubeCache& cache, QObject* parent)
    : QObject(parent), directory_(std::move(directory)), cache_(cache) {
    // A failure here is only logged: the catalogue can still be loaded and shown without the
    // folder.
    if (auto made = AppPaths::ensurePrivateDirectory(filesDirectory()); !made) {
        qCWarning(logLUT()) << "Cannot create the LUT files folder:" << made.error();
    }
    // loadCatalog also returns true when no catalogue exists, hence the second test: without a
    // catalogue file to name them, the copies in the folder are left alone. loadCatalog stands
    // first so that the list is loaded in either case.
    sweepFilesFolder(loadCatalog() && QFileInfo::exists(catalogPath()));
}

void LUTStore::sweepFilesFolder(bool catalogRead) {
    const QString files = filesDirectory();
    // Temporaries are cleared whatever became of the catalogue, since their age alone decides and
    // no list refers to them.
    removeStaleTemporaries(files, {}, kStaleTemporaryAge, true);
    if (!catalogRead) return;  // every copy would look orphaned
    // Held until the function returns, so no other copy can commit an import between the reading
    // of the names and the last removal. The wait is zero because this runs while the store is
    // being constructed.
    const auto lock = FileLock::acquire(catalogPath() + QStringLiteral(".lock"), std::chrono::milliseconds(0));
    if (!lock) return;  // another copy is writing: the next start clears them
    const std::optional<QSet<QString>> named = namedCopies();
    if (!named) return;
    // The cutoff protects an import that has written its copies but not yet its catalogue. At
    // 12:00 it is 11:00, so an unnamed copy last modified at 11:30 stays and one from 10:30 may
    // go.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-std::chrono::seconds(kOrphanedCopyAge).count());
    const QFileInfoList entries = QDir(files).entryInfoList({QStringLiteral("*.cube")}, QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (named->contains(entry.fileName()) || entry.lastModified().toUTC() > cutoff) continue;
        const QUuid id = QUuid::fromString(entry.completeBaseName());
        // The name must survive the round trip through QUuid unchanged. QUuid also parses other
        // spellings, such as one without braces, so a null check alone would let through files
        // whose names the store would not have written.
        if (id.isNull() || lutStoredFileName(id) != entry.fileName()) continue;  // not a copy this store makes
        if (QFile::remove(entry.filePath())) qCInfo(logLUT()) << "Removed an orphaned LUT copy" << entry.fileName();
    }
}

// Collects the file names that must stay, as the union of the list in memory, the catalogue on
// disk and the catalogues set aside. An empty optional means the set could not be completed, and
// the sweep then removes nothing; it must not be treated as an empty set.
std::optional<QSet<QString>> LUTStore::namedCopies() const {
    QSet<QString> named;
    for (const LUTAsset& asset : items_) named.insert(lutStoredFileName(asset.id));
    // The catalogue as stored now (another copy may have written it since the load).
    const auto bytes = readRegularFile(catalogPath(), kMaxLUTCatalogBytes);
    if (!bytes) return std::nullopt;
    const auto stored = decodeLUTCatalog(*bytes);
    if (!stored) return std::nullopt;
    for (const LUTAsset& asset : *stored) named.insert(lutStoredFileName(asset.id));
    // A catalogue set aside could not be decoded, but every identifier written in
    // it may be a LUT the user wants back: none of their copies goes.
    const QString pattern = QLatin1String(kLUTCatalogFileName) + QLatin1String(kLUTCatalogSetAsideSuffix) + u'*';
    // Hidden and system entries and folders are listed too, so that a matching entry that cannot
    // be read stops the sweep instead of going unnoticed. The trailing wildcard covers both the
    // time stamp and a "-2" style suffix.
    const QStringList aside = QDir(directory_).entryList({pattern}, QDir::AllEntries | QDir::System | QDir::Hidden);
    for (const QString& name : aside) {
        const auto text = readRegularFile(QDir(directory_).filePath(name), kMaxLUTCatalogBytes);
        if (!text) {
            qCWarning(logLUT()) << "Cannot read the set-aside LUT catalogue" << name << ": no copy is removed";
            return std::nullopt;
        }
        for (const QUuid& id : uuidsWrittenIn(*text)) named.insert(lutStoredFileName(id));
    }
    return named;
}

LUTStore& LUTStore::shared() {
    // Created on first use (thread-safe static initialisation); lives for the
    // whole process, like the cube cache it feeds.
    static auto* const instance = new LUTStore(defaultDirectory(), LUTCubeCache::shared());
    return *instance;
}

QString LUTStore::defaultDirectory() {
    const QString directory = AppPaths::lutsDirectory();
    // The path is returned even when this fails; later writes then report their own errors.
    if (auto made = AppPaths::ensurePrivateDirectory(directory); !made) {
        qCWarning(logLUT()) << "Cannot create the LUT library folder:" << made.error();
    }
    return directory;
}

QString LUTStore::filesDirectory() const { return QDir(directory_).filePath(QLatin1String(kLUTFilesFolderName)); }

// The name depends on the identifier alone, so two imported files with the same original name do
// not overwrite each other's copy.
QString LUTStore::storedFilePath(const QUuid& id) const {
    return QDir(filesDirectory()).filePath(lutStoredFileName(id));
}

QString LUTStore::catalogPath() const { return QDir(directory_).filePath(QLatin1String(kLUTCatalogFileName)); }

std::optional<LUTAsset> LUTStore::asset(const QUuid& id) const {
    // This tests whether an index is present, not its value, so the LUT at index 0 is found too.
    if (const auto index = indexOf(id)) return items_[std::size_t(*index)];
    return std::nullopt;
}

std::optional<int> LUTStore::indexOf(const QUuid& id) const {
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const LUTAsset& a) { return a.id == id; });
    if (it == items_.end()) return std::nullopt;
    return int(it - items_.begin());
}

// The one place that assigns items_ and emits itemsChanged. It leaves the cache and the catalogue
// alone, so callers that add or drop LUTs must deal with the cache themselves, as adopt does.
void LUTStore::setItems(std::vector<LUTAsset> items) {
    if (items == items_) return;
    // Titles and file names the user brought in stay out of crash reports.
    for (const LUTAsset& asset : items) {
        PersonalNames::remember(asset.displayName);
        PersonalNames::remember(asset.originalFileName);
        // A name can turn up without its extension, so that form is remembered as well:
        // "My.Look.cube" also gives "My.Look".
        PersonalNames::remember(QFileInfo(asset.originalFileName).completeBaseName());
    }
    items_ = std::move(items);
    Q_EMIT itemsChanged();
}

// Without a prepared cube the cache gets just the path and parses the file when a render needs it.
void LUTStore::registerLUT(const LUTAsset& asset, std::optional<PreparedLUT> prepared) {
    cache_.registerLUT(asset.id, storedFilePath(asset.id), std::move(prepared));
}

// Replaces the list with the catalogue's content, or with an empty list when there is none to use.
// A file that does not exist counts as success, as on a first start; one that cannot be read or
// decoded returns false and stays where it is until a change is about to be written.
bool LUTStore::loadCatalog() {
    const QString path = catalogPath();
    const auto bytes = readRegularFile(path, kMaxLUTCatalogBytes);
    if (!bytes) {
        if (bytes.error().kind != RegularFileReadError::Kind::notFound) {
            qCWarning(logLUT()) << "Cannot read the LUT catalogue" << path << ":"
                                << (bytes.error().systemError ? std::strerror(bytes.error().systemError)
                                                              : "not a regular file of a readable size");
        }
        setItems({});
        return bytes.error().kind == RegularFileReadError::Kind::notFound;
    }
    auto decoded = decodeLUTCatalog(*bytes);
    if (!decoded) {
        qCWarning(logLUT()) << "Cannot decode the LUT catalogue" << path << ":" << decoded.error().message();
        setItems({});
        return false;
    }
    sortBySortOrder(*decoded);
    setItems(std::move(*decoded));
    // Walks items_ because the decoded list has just been moved from.
    for (const LUTAsset& asset : items_) registerLUT(asset, std::nullopt);
    return true;
}

// Gives commit the list its change applies to, and must run under commit's lock. A catalogue that
// decodes wins over the list in memory; in the other cases the list in memory is used, after an
// unreadable file has been moved out of the way. The error is returned only when that move fails,
// and commit then writes nothing.
std::expected<std::vector<LUTAsset>, QString> LUTStore::readForWrite() {
    // A catalogue that is gone or unreadable is not an empty library: the change
    // applies to the list shown now, and that is what gets written.
    const auto bytes = readRegularFile(catalogPath(), kMaxLUTCatalogBytes);
    if (!bytes && bytes.error().kind == RegularFileReadError::Kind::notFound) return items_;
    if (bytes) {
        if (auto decoded = decodeLUTCatalog(*bytes)) {
            sortBySortOrder(*decoded);
            return std::move(*decoded);
        }
    }
    // Never written over unseen: kept aside for the user first.
    if (!moveUnreadableCatalogAside())
        return std::unexpected(QStringLiteral("the unreadable catalogue cannot be moved aside"));
    return items_;
}

// Makes `items` the current list and brings the cache in line by comparing it with the old one.
// With A, B held and B, C coming in, A is removed from the cache, C is registered and B is left as
// it is, so its cache entry is not reset.
void LUTStore::adopt(std::vector<LUTAsset> items) {
    sortBySortOrder(items);
    const auto known = [](const std::vector<LUTAsset>& list, const QUuid& id) {
        return std::any_of(list.begin(), list.end(), [&](const LUTAsset& a) { return a.id == id; });
    };
    for (const LUTAsset& old : items_)
        if (!known(items, old.id)) cache_.remove(old.id);
    for (const LUTAsset& asset : items)
        if (!known(items_, asset.id)) registerLUT(asset, std::nullopt);
    // Last, because both loops compare against the old items_, and because slots on itemsChanged
    // should find the new LUTs already registered.
    setItems(std::move(items));
}

// The single path by which a change reaches the catalogue. `change` must work on the list it is
// given and not on items_, or it would undo what another copy has written since.
bool LUTStore::commit(const Change& change) {
    const auto fail = [this](const QString& message) {
        qCWarning(logLUT()) << "Cannot write the LUT catalogue:" << message;
        Q_EMIT saveFailed(message);
        return false;
    };
    // The lock lives until commit returns, so reading and writing form one step for other copies.
    // Directly connected slots of itemsChanged and saveFailed therefore run while it is held.
    const auto lock = FileLock::acquire(catalogPath() + QStringLiteral(".lock"));
    if (!lock) return fail(lock.error().message);
    auto stored = readForWrite();
    if (!stored) return fail(stored.error());
    // Passes a copy of the stored list, which keeps the original for the failure branch below.
    std::vector<LUTAsset> next = change(*stored);
    if (auto written = writeFileAtomically(catalogPath(), encodeLUTCatalog(next)); !written) {
        adopt(std::move(*stored));  // show what the catalogue holds
        return fail(written.error().message);
    }
    adopt(std::move(next));
    return true;
}

// Takes LUTs whose file copies are already in the files folder. An empty `assets` still goes
// through commit, which writes the catalogue and picks up changes from other copies.
bool LUTStore::commitImport(std::vector<LUTAsset> assets, const QHash<QUuid, PreparedLUT>& prepared) {
    const bool written = commit([&](std::vector<LUTAsset> stored) {
        // Orders are assigned here, under the lock, and replace what the import set: with 0, 4 and
        // 7 stored, two new LUTs get 8 and 9. They are written into `assets` itself, which the
        // lambda captures by reference.
        std::int64_t order = nextSortOrderOf(stored);
        for (LUTAsset& asset : assets) {
            asset.sortOrder = order;
            if (order < std::numeric_limits<std::int64_t>::max()) ++order;
            stored.push_back(asset);
        }
        return stored;
    });
    if (!written) {
        // The catalogue does not name them: their copies would only be orphans.
        for (const LUTAsset& asset : assets) {
            cache_.remove(asset.id);
            QFile::remove(storedFilePath(asset.id));
        }
        return false;
    }
    // adopt has already registered these LUTs with just their paths. Registering them again hands
    // over the cubes parsed during the import, which saves parsing the copies a second time.
    for (const LUTAsset& asset : assets) {
        const auto cube = prepared.constFind(asset.id);
        registerLUT(asset, cube == prepared.cend() ? std::nullopt : std::optional<PreparedLUT>(*cube));
    }
    return true;
}

// Renames the catalogue to the first free name, trying the plain time stamp and then "-2" up to
// "-999". True means nothing is left at the catalogue's path to be overwritten.
bool LUTStore::moveUnreadableCatalogAside() {
    const QString path = catalogPath();
    const QByteArray source = QFile::encodeName(path);
    const QString base = path + QLatin1String(kLUTCatalogSetAsideSuffix) +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString target = attempt == 1 ? base : base + QStringLiteral("-%1").arg(attempt);
        // RENAME_NOREPLACE makes the kernel refuse an existing target with EEXIST in the same step
        // as the rename. A separate existence check would leave a gap in which an earlier
        // set-aside catalogue could be replaced.
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                        RENAME_NOREPLACE) == 0) {
            qCWarning(logLUT()) << "Moved the unreadable LUT catalogue aside to" << target;
            return true;
        }
        if (errno == ENOENT) return true;  // gone meanwhile: nothing left to keep
        if (errno != EEXIST) {
            qCWarning(logLUT()) << "Cannot move the unreadable LUT catalogue aside:" << std::strerror(errno);
            return false;
        }
    }
    return false;
}

// Changes the list in memory only; the catalogue is not written.
void LUTStore::renumber() {
    auto renumbered = items_;
    for (std::size_t i = 0; i < renumbered.size(); ++i) renumbered[i].sortOrder = std::int64_t(i);
    setItems(std::move(renumbered));
}

// `toOffset` counts positions in the list before the move. With A, B, C, D, offsets 0 and 2 and
// target 3, B goes before, D after and A, C between them, which gives B, A, C, D.
bool LUTStore::move(const std::vector<int>& fromOffsets, int toOffset) {
    const int count = int(items_.size());
    // One flag for each item makes the order of the offsets irrelevant and lets a repeated offset
    // count once.
    std::vector<bool> moving(items_.size(), false);
    for (int offset : fromOffsets) {
        if (offset >= 0 && offset < count) moving[std::size_t(offset)] = true;
    }
    toOffset = std::clamp(toOffset, 0, count);
    std::vector<LUTAsset> moved;
    std::vector<LUTAsset> before;
    std::vector<LUTAsset> after;
    for (int i = 0; i < count; ++i) {
        const auto& item = items_[std::size_t(i)];
        if (moving[std::size_t(i)]) {
            moved.push_back(item);
        } else {
            (i < toOffset ? before : after).push_back(item);
        }
    }
    std::vector<LUTAsset> result = std::move(before);
    result.insert(result.end(), moved.begin(), moved.end());
    result.insert(result.end(), after.begin(), after.end());
    for (std::size_t i = 0; i < result.size(); ++i) result[i].sortOrder = std::int64_t(i);
    if (result == items_) return true;
    // Only the order travels into the commit; inOrderOf applies it to whatever is stored by then.
    return commit([&](std::vector<LUTAsset> stored) { return inOrderOf(result, std::move(stored)); });
}

bool LUTStore::moveUp(const QUuid& id) {
    const auto index = indexOf(id);
    // Having nothing to move is not a failure, so this returns true and no saveFailed is emitted.
    if (!index || *index == 0) return true;
    auto swapped = items_;
    std::swap(swapped[std::size_t(*index)], swapped[std::size_t(*index - 1)]);
    // The swapped records still carry their old sort orders; inOrderOf goes by position and
    // identifier and numbers the result anew.
    return commit([&](std::vector<LUTAsset> stored) { return inOrderOf(swapped, std::move(stored)); });
}

bool LUTStore::moveDown(const QUuid& id) {
    const auto index = indexOf(id);
    if (!index || std::size_t(*index + 1) >= items_.size()) return true;
    auto swapped = items_;
    std::swap(swapped[std::size_t(*index)], swapped[std::size_t(*index + 1)]);
    return commit([&](std::vector<LUTAsset> stored) { return inOrderOf(swapped, std::move(stored)); });
}

bool LUTStore::deleteLUT(QUuid id) {
    const bool written = commit([&](std::vector<LUTAsset> stored) {
        std::erase_if(stored, [&](const LUTAsset& a) { return a.id == id; });
        for (std::size_t i = 0; i < stored.size(); ++i) stored[i].sortOrder = std::int64_t(i);
        return stored;
    });
    // The catalogue may still name the LUT, so its copy has to stay.
    if (!written) return false;
    // adopt has already dropped an identifier that was in items_; this also covers one the list
    // did not hold.
    cache_.remove(id);
    // Only now that no catalogue names it. The name comes from the parsed
    // identifier alone, so this stays inside the files folder.
    QFile::remove(storedFilePath(id));
    return true;
}

LUTImportCounts LUTStore::importFiles(const QStringList& paths, const LUTImportFilter& filter) {
    LUTImportCounts counts;
    const QString files = filesDirectory();
    std::vector<LUTAsset> assets;
    QHash<QUuid, PreparedLUT> prepared;
    const auto skip = [&](const QString& path, LUTImportSkip::Reason reason) {
        ++counts.skipped;
        counts.skippedFiles.push_back(LUTImportSkip{QFileInfo(path).fileName(), reason, std::nullopt});
    };
    auto importOne = [&](const QString& path) {
        auto imported = importLUTFile(path, files);
        if (!imported) {
            ++counts.skipped;
            counts.skippedFiles.push_back(std::move(imported.error()));
            return;
        }
        prepared.insert(imported->id, std::move(imported->prepared));
        // The order 0 is a placeholder that commitImport replaces.
        assets.push_back(LUTAsset{imported->id, imported->displayName, imported->originalFileName, 0});
        ++counts.imported;
    };
    for (const QString& path : paths) {
        // A trailing slash marks a folder even when nothing exists there, so such a path goes to
        // the folder listing and not to the candidate test.
        if (QFileInfo(path).isDir() || path.endsWith(QLatin1Char('/'))) {
            const auto entries = listLUTFolder(path);
            if (!entries) {
                // Cleaning removes the trailing slash; without that, QFileInfo::fileName() would
                // be empty for "looks/" and the skipped entry would have no name.
                skip(QDir::cleanPath(path), LUTImportSkip::Reason::folderUnreadable);
                continue;
            }
            for (const QString& entry : *entries) {
                // Other files inside a folder are passed over without being counted, unlike a
                // non-candidate the user picked directly.
                if (!isLUTCandidate(entry)) continue;
                if (filter && !filter(entry)) {
                    skip(entry, LUTImportSkip::Reason::notChosen);
                    continue;
                }
                importOne(entry);
            }
        } else if (!isLUTCandidate(path)) {
            skip(path, LUTImportSkip::Reason::notCube);
        } else if (filter && !filter(path)) {
            skip(path, LUTImportSkip::Reason::notChosen);
        } else {
            importOne(path);
        }
    }
    // When the save fails nothing counts as imported: 3 imported and 2 skipped become 0 and 5,
    // marked as not saved and without the list of reasons.
    if (!commitImport(std::move(assets), prepared)) return {0, counts.imported + counts.skipped, true, {}};
    return counts;
}

QCoro::Task<LUTImportCounts> LUTStore::importPrepared(QStringList paths, LUTImportFilter filter) {
    const QString files = filesDirectory();
    const std::int64_t firstSortOrder = nextSortOrderOf(items_);  // renumbered after the stored ones at the end
    // The store can be destroyed while the coroutine is suspended, so after the co_await members
    // are reached through this pointer and not through `this`.
    QPointer<LUTStore> self(this);
    // The future is made in its own statement: g++ 12 mishandles temporaries
    // (here the lambda and its captures) inside a co_await expression.
    QFuture<PreparedLUTImportBatch> background = prepareInBackground(paths, filter, files, firstSortOrder);
    PreparedLUTImportBatch batch = co_await background;
    // Taken before batch.assets is moved from below, since the failure result still needs the
    // number of imported files.
    const LUTImportCounts counts{int(batch.assets.size()), batch.skipped, false, std::move(batch.skippedFiles)};
    if (!self) co_return counts;
    if (batch.assets.empty() && batch.skipped <= 0) co_return LUTImportCounts{};
    if (!self->commitImport(std::move(batch.assets), batch.prepared))
        co_return LUTImportCounts{0, counts.imported + counts.skipped, true, {}};
    co_return counts;
}

}  // namespace quill
