#include "LUTLibrary/LUTStore.h"

#include "LUTLibrary/LUTCatalog.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Log.h"
#include "Platform/RegularFileRead.h"
#include "Platform/Tasks.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace quill {
namespace {

const QLoggingCategory& logLUT() { return logCategory("LUTLibrary"); }

// The background half of importPrepared: values in, a batch out; never touches a store.
QFuture<PreparedLUTImportBatch> prepareInBackground(const QStringList& paths, const LUTImportFilter& filter,
                                                    const QString& filesDirectory, std::int64_t firstSortOrder) {
    return runInPool([paths, filter, filesDirectory, firstSortOrder] {
        return prepareLUTImportBatch(makeLUTImportJobs(paths, filter), filesDirectory, firstSortOrder);
    });
}

}  // namespace

LUTStore::LUTStore(QString directory, LUTCubeCache& cache, QObject* parent)
    : QObject(parent), directory_(std::move(directory)), cache_(cache) {
    if (auto made = AppPaths::ensurePrivateDirectory(filesDirectory()); !made) {
        qCWarning(logLUT()) << "Cannot create the LUT files folder:" << made.error();
    }
    loadCatalog();
}

LUTStore& LUTStore::shared() {
    // Created on first use (thread-safe static initialisation); lives for the
    // whole process, like the cube cache it feeds.
    static auto* const instance = new LUTStore(defaultDirectory(), LUTCubeCache::shared());
    return *instance;
}

QString LUTStore::defaultDirectory() {
    const QString directory = AppPaths::lutsDirectory();
    if (auto made = AppPaths::ensurePrivateDirectory(directory); !made) {
        qCWarning(logLUT()) << "Cannot create the LUT library folder:" << made.error();
    }
    return directory;
}

QString LUTStore::filesDirectory() const { return QDir(directory_).filePath(QLatin1String(kLUTFilesFolderName)); }

QString LUTStore::storedFilePath(const QUuid& id) const {
    return QDir(filesDirectory()).filePath(lutStoredFileName(id));
}

QString LUTStore::catalogPath() const { return QDir(directory_).filePath(QLatin1String(kLUTCatalogFileName)); }

std::optional<LUTAsset> LUTStore::asset(const QUuid& id) const {
    if (const auto index = indexOf(id)) return items_[std::size_t(*index)];
    return std::nullopt;
}

std::optional<int> LUTStore::indexOf(const QUuid& id) const {
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const LUTAsset& a) { return a.id == id; });
    if (it == items_.end()) return std::nullopt;
    return int(it - items_.begin());
}

void LUTStore::setItems(std::vector<LUTAsset> items) {
    if (items == items_) return;
    items_ = std::move(items);
    Q_EMIT itemsChanged();
}

void LUTStore::sortItems() {
    auto sorted = items_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const LUTAsset& a, const LUTAsset& b) { return a.sortOrder < b.sortOrder; });
    setItems(std::move(sorted));
}

std::int64_t LUTStore::nextSortOrder() const {
    if (items_.empty()) return 0;
    const auto largest = std::max_element(items_.begin(), items_.end(), [](const LUTAsset& a, const LUTAsset& b) {
                             return a.sortOrder < b.sortOrder;
                         })->sortOrder;
    return largest == std::numeric_limits<std::int64_t>::max() ? largest : largest + 1;
}

void LUTStore::registerLUT(const LUTAsset& asset, std::optional<PreparedLUT> prepared) {
    cache_.registerLUT(asset.id, storedFilePath(asset.id), std::move(prepared));
}

void LUTStore::loadCatalog() {
    const QString path = catalogPath();
    const auto bytes = readRegularFile(path, kMaxLUTCatalogBytes);
    if (!bytes) {
        catalogUnreadable_ = bytes.error().kind != RegularFileReadError::Kind::notFound;
        if (catalogUnreadable_) {
            qCWarning(logLUT()) << "Cannot read the LUT catalogue" << path << ":"
                                << (bytes.error().systemError ? std::strerror(bytes.error().systemError)
                                                              : "not a regular file of a readable size");
        }
        setItems({});
        return;
    }
    auto decoded = decodeLUTCatalog(*bytes);
    if (!decoded) {
        catalogUnreadable_ = true;
        qCWarning(logLUT()) << "Cannot decode the LUT catalogue" << path << ":" << decoded.error().message();
        setItems({});
        return;
    }
    catalogUnreadable_ = false;
    std::stable_sort(decoded->begin(), decoded->end(),
                     [](const LUTAsset& a, const LUTAsset& b) { return a.sortOrder < b.sortOrder; });
    setItems(std::move(*decoded));
    for (const LUTAsset& asset : items_) registerLUT(asset, std::nullopt);
}

bool LUTStore::moveUnreadableCatalogAside() {
    const QString path = catalogPath();
    const QByteArray source = QFile::encodeName(path);
    const QString base =
        path + QStringLiteral(".unreadable-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString target = attempt == 1 ? base : base + QStringLiteral("-%1").arg(attempt);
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

void LUTStore::saveCatalog() {
    if (catalogUnreadable_) {
        if (!moveUnreadableCatalogAside()) {
            qCWarning(logLUT()) << "Not writing the LUT catalogue over the unreadable one";
            return;
        }
        catalogUnreadable_ = false;
    }
    if (auto written = writeFileAtomically(catalogPath(), encodeLUTCatalog(items_)); !written) {
        qCWarning(logLUT()) << "Cannot write the LUT catalogue:" << written.error().message;
    }
}

void LUTStore::renumber() {
    auto renumbered = items_;
    for (std::size_t i = 0; i < renumbered.size(); ++i) renumbered[i].sortOrder = std::int64_t(i);
    setItems(std::move(renumbered));
}

void LUTStore::move(const std::vector<int>& fromOffsets, int toOffset) {
    const int count = int(items_.size());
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
    if (result == items_) return;
    setItems(std::move(result));
    saveCatalog();
}

void LUTStore::moveUp(const QUuid& id) {
    const auto index = indexOf(id);
    if (!index || *index == 0) return;
    auto swapped = items_;
    std::swap(swapped[std::size_t(*index)], swapped[std::size_t(*index - 1)]);
    setItems(std::move(swapped));
    renumber();
    saveCatalog();
}

void LUTStore::moveDown(const QUuid& id) {
    const auto index = indexOf(id);
    if (!index || std::size_t(*index + 1) >= items_.size()) return;
    auto swapped = items_;
    std::swap(swapped[std::size_t(*index)], swapped[std::size_t(*index + 1)]);
    setItems(std::move(swapped));
    renumber();
    saveCatalog();
}

void LUTStore::deleteLUT(QUuid id) {
    auto remaining = items_;
    std::erase_if(remaining, [&](const LUTAsset& a) { return a.id == id; });
    setItems(std::move(remaining));
    cache_.remove(id);
    // The name comes from the parsed identifier alone, so this stays inside the files folder.
    QFile::remove(storedFilePath(id));
    renumber();
    saveCatalog();
}

LUTImportCounts LUTStore::importFiles(const QStringList& paths, const LUTImportFilter& filter) {
    LUTImportCounts counts;
    const QString files = filesDirectory();
    auto importOne = [&](const QString& path) {
        auto imported = importLUTFile(path, files);
        if (!imported) {
            ++counts.skipped;
            return;
        }
        LUTAsset asset{imported->id, imported->displayName, imported->originalFileName, nextSortOrder()};
        registerLUT(asset, std::move(imported->prepared));
        auto appended = items_;
        appended.push_back(std::move(asset));
        setItems(std::move(appended));
        sortItems();
        ++counts.imported;
    };
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir() || path.endsWith(QLatin1Char('/'))) {
            const auto entries = listLUTFolder(path);
            if (!entries) {
                ++counts.skipped;
                continue;
            }
            for (const QString& entry : *entries) {
                if (!isLUTCandidate(entry)) continue;
                if (filter && !filter(entry)) {
                    ++counts.skipped;
                    continue;
                }
                importOne(entry);
            }
        } else if (isLUTCandidate(path) && (!filter || filter(path))) {
            importOne(path);
        } else {
            ++counts.skipped;
        }
    }
    saveCatalog();
    return counts;
}

QCoro::Task<LUTImportCounts> LUTStore::importPrepared(QStringList paths, LUTImportFilter filter) {
    const QString files = filesDirectory();
    const std::int64_t firstSortOrder = nextSortOrder();
    QPointer<LUTStore> self(this);
    // The future is made in its own statement: g++ 12 mishandles temporaries
    // (here the lambda and its captures) inside a co_await expression.
    QFuture<PreparedLUTImportBatch> background = prepareInBackground(paths, filter, files, firstSortOrder);
    PreparedLUTImportBatch batch = co_await background;
    const LUTImportCounts counts{int(batch.assets.size()), batch.skipped};
    if (!self) co_return counts;
    if (batch.assets.empty() && batch.skipped <= 0) co_return LUTImportCounts{};

    auto appended = self->items_;
    for (LUTAsset& asset : batch.assets) {
        const auto prepared = batch.prepared.constFind(asset.id);
        self->registerLUT(asset, prepared == batch.prepared.cend() ? std::nullopt
                                                                   : std::optional<PreparedLUT>(*prepared));
        appended.push_back(std::move(asset));
    }
    std::stable_sort(appended.begin(), appended.end(),
                     [](const LUTAsset& a, const LUTAsset& b) { return a.sortOrder < b.sortOrder; });
    self->setItems(std::move(appended));
    self->saveCatalog();
    co_return counts;
}

}  // namespace quill
