#pragma once
#include "LUTLibrary/LUTAsset.h"
#include "LUTLibrary/LUTImport.h"
#include "Render/LUTCubeCache.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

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
// Start-up reads only the catalogue: every LUT is registered with its file path
// and nothing is parsed until a render asks for it. Imports hand the cube they
// have just parsed to the cache.
//
// Failures are not reported to the user: a file operation that fails leaves the
// change in memory. A catalogue that exists but cannot be read or decoded leaves
// the library empty, and before anything is written over it, it is moved aside
// as "catalog.json.unreadable-<UTC yyyyMMdd-HHmmss>" (and "-2", "-3"… when that
// exists) and logged; when it cannot be moved, the catalogue is not written at
// all. Nothing is written when the store is created.
//
// Threads: the store lives on the main thread and every method runs there. The
// cube cache is changed only through its own locked calls. importPrepared() lists,
// reads, parses and writes files on the global thread pool and applies the result
// on the main thread; the background part never touches the store.
namespace quill {

class LUTStore final : public QObject {
    Q_OBJECT
public:
    // Makes the files folder (failures ignored) and loads the catalogue.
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
    void move(const std::vector<int>& fromOffsets, int toOffset);
    // Swaps the LUT with its neighbour; nothing happens (and nothing is written) for
    // an unknown identifier or the first (last) item.
    void moveUp(const QUuid& id);
    void moveDown(const QUuid& id);
    // Removes the LUT from the list, the cache and the files folder, renumbers and
    // saves (also for an unknown identifier). The identifier is taken by value, so
    // `deleteLUT(items()[i].id)` stays valid while the list is replaced.
    void deleteLUT(QUuid id);

    // Imports on the main thread. Each path is a file or a folder (its visible
    // direct entries). Counted as skipped: a chosen file that is not a candidate or
    // is rejected by the filter, a folder that cannot be listed, a candidate in a
    // folder that the filter rejects, and any candidate that cannot be read, parsed
    // or stored. Each new LUT gets the largest sortOrder so far + 1. The catalogue
    // is always written at the end.
    LUTImportCounts importFiles(const QStringList& paths, const LUTImportFilter& filter = {});
    // Imports in the background; only files that fail to be read, parsed or
    // stored are counted as skipped (see makeLUTImportJobs). The new LUTs take
    // consecutive sort orders after the largest one before the import. The
    // catalogue is written only when something was imported or skipped. The
    // import runs to its end even if the caller stops waiting; the filter is
    // called on a pool thread.
    QCoro::Task<LUTImportCounts> importPrepared(QStringList paths, LUTImportFilter filter = {});

    void loadCatalog();
    void saveCatalog();
    void renumber();

Q_SIGNALS:
    // `items()` changed (never emitted for an unchanged list).
    void itemsChanged();

private:
    void setItems(std::vector<LUTAsset> items);
    std::int64_t nextSortOrder() const;
    void sortItems();
    void registerLUT(const LUTAsset& asset, std::optional<PreparedLUT> prepared);
    std::optional<int> indexOf(const QUuid& id) const;
    bool moveUnreadableCatalogAside();
    QString catalogPath() const;

    QString directory_;
    LUTCubeCache& cache_;
    std::vector<LUTAsset> items_;
    bool catalogUnreadable_ = false;
};

}  // namespace quill
