/*
 * Lists one folder's photos, sorts them and answers questions about the result. listImageFiles
 * filters by name before asking the disk about an entry, then passes what it kept to
 * sortImageFiles, even when cancelled part-way. listedURL and canReadSiblingImages compare
 * standardized paths with item ids, so a differently spelled path can still find its photo.
 */
#include "Library/ImageListing.h"

#include "Library/LibraryPaths.h"
#include "Library/LocalizedStandardOrder.h"
#include "Platform/Log.h"
#include "Platform/SupportedImageExtensions.h"
#include "Platform/UniqueFd.h"

#include <QFile>

#include <QTimeZone>

#include <cstring>
#include <numeric>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill {
namespace {

const QLoggingCategory& listingLog() {
    return logCategory("Library");
}

// Nanoseconds are cut to whole milliseconds: 5 s and 123456789 ns give 5123 ms.
QDateTime dateOf(const statx_timestamp& t) {
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000, QTimeZone::utc());
}

QStringView extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // No dot (-1) and a sole leading dot (0) both mean no extension. The view points into `name`,
    // which must outlive it.
    return dot <= 0 ? QStringView() : QStringView(name).mid(dot + 1);
}

}  // namespace

std::vector<ImageFileItem> listImageFiles(const QString& folder, FilmstripSortOrder order,
                                          const CancellationToken& cancel) {
    std::vector<ImageFileItem> items;
    if (cancel.isCancelled()) return items;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return items;
    const int dirFd = ::dirfd(dir);
    // The root folder already ends in a slash, and a second one would end up in each url.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    int undecodable = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (cancel.isCancelled()) break;
        if (entry->d_name[0] == '.') continue;
        const auto name = fileNameFromDisk(entry->d_name);
        if (!name) {
            ++undecodable;
            continue;
        }
        if (!isPhotoFileExtension(extensionOf(*name))) continue;
        struct statx info {};
        // The name is resolved against the open directory, so dirFd must stay valid until the loop
        // ends; closedir closes it.
        if (::statx(dirFd, entry->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MTIME | STATX_BTIME, &info) != 0)
            continue;
        if (!S_ISREG(info.stx_mode)) continue;
        ImageFileItem item;
        item.url = prefix + *name;
        item.id = standardizedPath(item.url);
        item.name = *name;
        // The mask says which times the file system supplied; an unsupplied one left at zero would
        // read as 1970.
        if (info.stx_mask & STATX_MTIME) item.modificationDate = dateOf(info.stx_mtime);
        if (info.stx_mask & STATX_BTIME) item.creationDate = dateOf(info.stx_btime);
        items.push_back(std::move(item));
    }
    ::closedir(dir);
    if (undecodable > 0)
        qCWarning(listingLog()) << "Skipped" << undecodable << "entries whose names are not UTF-8 in" << folder;
    return sortImageFiles(std::move(items), order);
}

std::vector<ImageFileItem> sortImageFiles(std::vector<ImageFileItem> items, FilmstripSortOrder order) {
    if (order == FilmstripSortOrder::filename) {
        sortByLocalizedName(items, [](const ImageFileItem& item) -> const QString& { return item.name; });
        return items;
    }
    // Newest first; an absent date is the distant past; ties by name.
    struct Keyed {
        std::optional<QDateTime> date;
        QCollatorSortKey name;
    };
    std::vector<Keyed> keys;
    keys.reserve(items.size());
    for (const ImageFileItem& item : items) {
        // Collation keys are made once per item here, not again at each comparison.
        keys.push_back({order == FilmstripSortOrder::modificationDate ? item.modificationDate : item.creationDate,
                        localizedStandardSortKey(item.name)});
    }
    // Positions are sorted instead of items, so an index keeps leading to its own key and item
    // throughout the sort.
    std::vector<std::size_t> indices(items.size());
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
        const auto& da = keys[a].date;
        const auto& db = keys[b].date;
        // Dates of 10:00, none and 12:00 come out as 12:00, 10:00, none; two absent dates compare
        // equal and go on to the names.
        if (da != db) {
            if (!da || !db) return bool(da);
            return *da > *db;
        }
        return keys[a].name.compare(keys[b].name) < 0;
    });
    std::vector<ImageFileItem> sorted;
    sorted.reserve(items.size());
    // Each index occurs once, so no item is moved from twice.
    for (std::size_t i : indices) sorted.push_back(std::move(items[i]));
    return sorted;
}

std::optional<QString> listedURL(const QString& path, const std::vector<ImageFileItem>& items) {
    const QString id = standardizedPath(path);
    for (const ImageFileItem& item : items) {
        if (item.id == id) return item.url;
    }
    return std::nullopt;
}

bool canReadSiblingImages(const QString& folder, const QString& besides) {
    const QString other = standardizedPath(besides);
    for (const ImageFileItem& item : listImageFiles(folder, FilmstripSortOrder::filename)) {
        if (item.id == other) continue;
        // One byte answers whether the file can be read; the whole of a large RAW
        // file would hold the main thread for seconds.
        const UniqueFd fd(::open(QFile::encodeName(item.url).constData(), O_RDONLY | O_CLOEXEC));
        if (!fd.isValid()) return false;
        char byte = 0;
        // An empty file reads 0 bytes and still counts as readable. The first other photo decides,
        // so the loop never reaches a second one.
        return ::read(fd.get(), &byte, 1) >= 0;
    }
    return true;
}

}  // namespace quill
