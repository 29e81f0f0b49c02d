/*
 * Device, inode and birth time, read through statx, tie a folder to a small JSON record, and the
 * folder is later recognised by them even under another name. Making a bookmark and resolving one
 * both read the disk through folderIdentity, so the numbers compared are built the same way.
 * Reading a bookmark goes through decode, which turns down damaged bytes before any path in them
 * is used. Resolving tries the recorded path first and starts the costlier search near it when the
 * identity there differs or no folder is there. No state is kept between calls.
 */
#include "Platform/Bookmark.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <deque>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace quill {
namespace {

const QString kPath = QStringLiteral("path");
const QString kDevice = QStringLiteral("device");
const QString kInode = QStringLiteral("inode");
const QString kBirth = QStringLiteral("birth");  // nanoseconds since the epoch; absent when unknown

struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    std::optional<qint64> birth;

    bool matches(const Identity& other) const {
        // Inode numbers are unique only within one file system, so both numbers must agree.
        if (device != other.device || inode != other.inode) return false;
        // An inode number reused by a new folder has another birth time.
        return !birth || !other.birth || *birth == *other.birth;
    }
};

struct Decoded {
    QString path;
    Identity identity;
};

// The identity of the folder at `path`; none when it is not a folder.
// `follow`: links in the last component are followed.
std::optional<Identity> folderIdentity(const QString& path, bool follow) {
    const QByteArray native = QFile::encodeName(path);
    struct statx info {};
    // Flags of 0 let statx follow a link in the last component; links earlier in the path are
    // followed in both cases.
    const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    if (native.isEmpty() ||
        ::statx(AT_FDCWD, native.constData(), flags, STATX_TYPE | STATX_INO | STATX_BTIME, &info) != 0)
        return std::nullopt;
    if (!S_ISDIR(info.stx_mode)) return std::nullopt;
    Identity identity;
    // Major number in the upper 32 bits, minor in the lower: device 8:1 becomes 8 * 2^32 + 1 =
    // 34359738369. Stored bookmarks hold this value, so another packing would make them stop
    // matching.
    identity.device = (quint64(info.stx_dev_major) << 32) | info.stx_dev_minor;
    identity.inode = info.stx_ino;
    // The returned mask tells whether the file system supplied a birth time. Without this test an
    // unfilled field would be recorded as a real time, and matches could not fall back on device
    // and inode alone.
    if (info.stx_mask & STATX_BTIME)
        identity.birth = qint64(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec;
    return identity;
}

// The numbers are kept as JSON strings, since a JSON number read as a double loses exactness above
// 2^53. A missing key or a value that is not a string reads as an empty string, which fails the
// conversion and gives none.
std::optional<quint64> unsignedField(const QJsonObject& object, const QString& key) {
    bool ok = false;
    const quint64 value = object.value(key).toString().toULongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<Decoded> decode(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QString path = object.value(kPath).toString();
    const auto device = unsignedField(object, kDevice);
    const auto inode = unsignedField(object, kInode);
    // A missing path reads as an empty string and is turned down here along with relative ones.
    if (!path.startsWith(QLatin1Char('/')) || !device || !inode) return std::nullopt;
    Decoded decoded{QDir::cleanPath(path), {*device, *inode, std::nullopt}};
    // An absent birth time is accepted, but one that is present and unreadable rejects the whole
    // bookmark. It is signed, as times before 1970 are negative.
    if (object.contains(kBirth)) {
        bool ok = false;
        const qint64 birth = object.value(kBirth).toString().toLongLong(&ok);
        if (!ok) return std::nullopt;
        decoded.identity.birth = birth;
    }
    return decoded;
}

// The root already ends in a slash, so "/" and "a" give "/a" and not "//a".
QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The subfolders of `folder` (links not followed), by name.
QStringList subfolders(const QString& folder) {
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    // A folder that cannot be opened counts as empty, so the search goes on with the others.
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        // Some file systems report no entry type; such names pass here and folderIdentity settles
        // in searchNear whether they are folders.
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
        names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    return names;
}

// The nearest existing ancestor of `path` and the folders up to two levels
// below it, breadth first, looking for `identity`.
std::optional<QString> searchNear(const QString& path, const Identity& identity) {
    QString ancestor = QDir::cleanPath(path + QStringLiteral("/.."));
    // A link in the ancestor's place counts as no folder, so the climb goes on past it, at most up
    // to the root.
    while (!folderIdentity(ancestor, false)) {
        if (ancestor == QLatin1String("/")) return std::nullopt;
        ancestor = QDir::cleanPath(ancestor + QStringLiteral("/.."));
    }
    std::deque<std::pair<QString, int>> queue{{ancestor, 0}};
    int visited = 0;
    while (!queue.empty() && visited < maxBookmarkSearchedFolders) {
        // The pair is copied out, because pop_front destroys the element it came from.
        auto [folder, level] = queue.front();
        queue.pop_front();
        for (const QString& name : subfolders(folder)) {
            // Names are counted before they are checked, so entries that turn out not to be
            // folders use up the limit too. This break leaves the inner loop, and the count, now
            // above the limit, ends the outer one.
            if (++visited > maxBookmarkSearchedFolders) break;
            const QString candidate = joined(folder, name);
            const auto found = folderIdentity(candidate, false);
            if (!found) continue;
            if (found->matches(identity)) return candidate;
            // Children of the ancestor (level 0) are queued as level 1; their children are
            // compared but not queued, which ends the search at two levels.
            if (level + 1 < 2) queue.emplace_back(candidate, level + 1);
        }
    }
    return std::nullopt;
}

}  // namespace

std::expected<QByteArray, BookmarkError> makeBookmark(const QString& folderPath) {
    if (!folderPath.startsWith(QLatin1Char('/'))) return std::unexpected(BookmarkError::notAFolder);
    const QString path = QDir::cleanPath(folderPath);
    // With links followed, a bookmark made through a link records the link's path but its target's
    // identity; resolveBookmark checks the recorded path the same way.
    const auto identity = folderIdentity(path, true);
    if (!identity) return std::unexpected(BookmarkError::notAFolder);
    QJsonObject object{
        {kPath, path}, {kDevice, QString::number(identity->device)}, {kInode, QString::number(identity->inode)}};
    if (identity->birth) object.insert(kBirth, QString::number(*identity->birth));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::expected<ResolvedBookmark, BookmarkError> resolveBookmark(const QByteArray& data) {
    const auto decoded = decode(data);
    if (!decoded) return std::unexpected(BookmarkError::undecodable);
    const auto atPath = folderIdentity(decoded->path, true);
    if (atPath && atPath->matches(decoded->identity)) return ResolvedBookmark{decoded->path, false};
    // The search comes before settling for a different folder at the recorded path, so a moved
    // original wins over its replacement.
    if (auto moved = searchNear(decoded->path, decoded->identity)) return ResolvedBookmark{*moved, true};
    if (atPath) return ResolvedBookmark{decoded->path, true};
    return std::unexpected(BookmarkError::unresolvable);
}

std::optional<QString> bookmarkRecordedPath(const QByteArray& data) {
    const auto decoded = decode(data);
    if (!decoded) return std::nullopt;
    return decoded->path;
}

}  // namespace quill
