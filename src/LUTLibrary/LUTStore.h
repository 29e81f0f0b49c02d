#pragma once
#include "LUTLibrary/LUTAsset.h"
#include "LUTLibrary/LUTImport.h"
#include "Render/LUTCubeCache.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

// The library of imported `.cube` LUTs: the ordered list of LUTAsset records, the
// catalogue that persists it and the private copies of the files, registered with
// the cube cache that the renderer reads.
//
// Files in `directory()`:
//   "catalog.json"      the list (see LUTCatalog.h)
//   "files/<UUID>.cube" a byte-for-byte copy of every imported file
//
// Order: after a load or an import `items()` is sorted by sortOrder (stable, so
// equal orders keep their order); after a move or delete sortOrder == index.
// Loads and imports do not renumber.
//
// Leftovers: at creation the files folder loses the temporaries of killed writes
// older than kStaleTemporaryAge and, when the catalogue was read, the copies that
// are older than kOrphanedCopyAge (an import in another copy writes its copies
// before its catalogue) and that no catalogue names, under the catalogue's lock:
// neither the list loaded, nor the catalogue as stored at that moment, nor any
// catalogue set aside as unreadable (every identifier written in it counts).
// When one of those cannot be read, nothing is removed.
//
// Start-up reads only the catalogue: every LUT is registered with its file path
// and nothing is parsed until a render asks for it. Imports hand the cube they
// have just parsed to the cache.
//
// Writing. Two running copies share the catalogue: every change (an import, a
// delete, a reorder) is one read-modify-write under a lock beside it
// ("catalog.json.lock", FileLock): the catalogue is read as stored now, the
// change is applied to that list (an import adds its LUTs after the largest
// stored sort order; a delete removes one; a reorder puts the LUTs this copy
// shows in its order and those it does not know after them, in their stored
// order) and the result is written atomically; the store then holds what was
// written, and LUTs another copy added are registered with the cache.
//
// A catalogue that is missing, or unreadable and set aside, when a change is
// written is not an empty library: the change applies to the list the store
// holds, and that list is written.
//
// Failures (the lock, an unreadable catalogue that cannot be moved aside, a
// write that fails on a full disk or a read-only folder) write nothing, are
// logged, emit saveFailed() and return false: the store then holds the list as
// stored. An import that cannot be written removes its copies and reports
// notSaved; a delete removes the LUT's file only once the catalogue no longer
// names it. A catalogue that exists but cannot be read or decoded leaves the
// library empty, and before anything is written over it, it is moved aside as
// "catalog.json.unreadable-<UTC yyyyMMdd-HHmmss>" (and "-2", "-3"… when that
// exists) and logged. Nothing is written when the store is created.
//
// Threads: the store lives on the main thread and every method runs there. The
// cube cache is changed only through its own locked calls. importPrepared() lists,
// reads, parses and writes files on the global thread pool and applies the result
// on the main thread; the background part never touches the store.
namespace quill {

class LUTStore final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::hours kOrphanedCopyAge{1};

    // Makes the files folder (failures ignored), loads the catalogue and clears
    // the files folder's leftovers.
    LUTStore(QString directory, LUTCubeCache& cache, QObject* parent = nullptr);

    // The application's store on defaultDirectory() and LUTCubeCache::shared(),
    // created on first use. Main thread only.
    static LUTStore& shared();
    // "<Application Support>/Quillmarrow/LUTs", created when missing (failures ignored).
    static QString defaultDirectory();

    const std::vector<LUTAsset>& items() const { return items_; }
    std::optional<LUTAsset> asset(const QUuid& id) const;

    const QString& directory() const { return directory_; }
    QString filesDirectory() const;
    QString storedFilePath(const QUuid& id) const;
    LUTCubeCache& cache() const { return cache_; }

    // Moves the items at `fromOffsets` (out-of-range offsets ignored) so that they
    // keep their relative order and land before the item that was at `toOffset`
    // (the count means the end), as a list's drag-to-reorder delivers it. Then
    // renumbers and saves, unless that leaves the list exactly as it was.
    bool move(const std::vector<int>& fromOffsets, int toOffset);
    // Swaps the LUT with its neighbour; nothing happens (and nothing is written) for
    // an unknown identifier or the first (last) item.
    bool moveUp(const QUuid& id);
    bool moveDown(const QUuid& id);
    // Removes the LUT from the list, the cache and the files folder, renumbers and
    // saves (also for an unknown identifier). The identifier is taken by value, so
    // `deleteLUT(items()[i].id)` stays valid while the list is replaced.
    bool deleteLUT(QUuid id);

    // Imports on the main thread. Each path is a file or a folder (its visible
    // direct entries). Counted as skipped: a chosen file that is not a candidate or
    // is rejected by the filter, a folder that cannot be listed, a candidate in a
    // folder that the filter rejects, and any candidate that cannot be read, parsed
    // or stored. The new LUTs get consecutive sort orders after the largest
    // stored one. The catalogue is always written at the end.
    LUTImportCounts importFiles(const QStringList& paths, const LUTImportFilter& filter = {});
    // Imports in the background; only files that fail to be read, parsed or
    // stored are counted as skipped (see makeLUTImportJobs). The new LUTs take
    // consecutive sort orders after the largest stored one when it ends. The
    // catalogue is written only when something was imported or skipped. The
    // import runs to its end even if the caller stops waiting; the filter is
    // called on a pool thread.
    QCoro::Task<LUTImportCounts> importPrepared(QStringList paths, LUTImportFilter filter = {});

    // False when a catalogue is there but cannot be read.
    bool loadCatalog();
    void renumber();

Q_SIGNALS:
    // `items()` changed (never emitted for an unchanged list).
    void itemsChanged();
    // A change could not be written (the message is for the log).
    void saveFailed(const QString& message);

private:
    using Change = std::function<std::vector<LUTAsset>(std::vector<LUTAsset> stored)>;
    bool commit(const Change& change);
    std::expected<std::vector<LUTAsset>, QString> readForWrite();
    void adopt(std::vector<LUTAsset> items);
    bool commitImport(std::vector<LUTAsset> assets, const QHash<QUuid, PreparedLUT>& prepared);
    void setItems(std::vector<LUTAsset> items);
    void registerLUT(const LUTAsset& asset, std::optional<PreparedLUT> prepared);
    std::optional<int> indexOf(const QUuid& id) const;
    bool moveUnreadableCatalogAside();
    void sweepFilesFolder(bool catalogRead);
    std::optional<QSet<QString>> namedCopies() const;
    QString catalogPath() const;

    QString directory_;
    LUTCubeCache& cache_;
    std::vector<LUTAsset> items_;
};

}  // namespace quill
