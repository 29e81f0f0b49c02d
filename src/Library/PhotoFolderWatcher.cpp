#include "Library/PhotoFolderWatcher.h"

#include "Library/LibraryPaths.h"
#include "Platform/Log.h"
#include "Platform/SupportedImageExtensions.h"

#include <QFile>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace quill {
namespace {

// What a folder's watch hears: its entries made, removed, renamed, written or
// changed in their dates; and the folder itself going.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                     IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

const QLoggingCategory& watchLog() { return logCategory("Library"); }

// An entry whose change can change the listing: a photo's name, not hidden.
bool isPhotoEntry(const char* name) {
    if (name[0] == '.') return false;
    const auto decoded = fileNameFromDisk(name);
    if (!decoded) return false;
    const qsizetype dot = decoded->lastIndexOf(QLatin1Char('.'));
    return dot > 0 && isPhotoFileExtension(QStringView(*decoded).mid(dot + 1));
}

}  // namespace

PhotoFolderWatcher::PhotoFolderWatcher(QObject* parent) : QObject(parent) {
    coalesce_.setSingleShot(true);
    coalesce_.setInterval(kCoalesceInterval);
    connect(&coalesce_, &QTimer::timeout, this, &PhotoFolderWatcher::flush);
}

PhotoFolderWatcher::~PhotoFolderWatcher() {
    if (fd_ >= 0) ::close(fd_);
}

bool PhotoFolderWatcher::ensureInstance() {
    if (fd_ >= 0) return true;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PhotoFolderWatcher::readEvents);
    return true;
}

void PhotoFolderWatcher::setFolders(const QSet<QString>& folders) {
    for (const QString& folder : watchedFolders())
        if (!folders.contains(folder)) dropWatch(folder);
    for (const QString& folder : folders)
        if (!watchOfFolder_.contains(folder)) addWatch(folder);
}

void PhotoFolderWatcher::dropWatch(const QString& folder) {
    const int watch = watchOfFolder_.take(folder);
    pending_.remove(folder);
    const auto spellings = foldersOfWatch_.find(watch);
    if (spellings == foldersOfWatch_.end()) return;
    spellings->remove(folder);
    // The folder's other paths still hear through the watch.
    if (!spellings->isEmpty()) return;
    foldersOfWatch_.erase(spellings);
    ::inotify_rm_watch(fd_, watch);
}

QSet<QString> PhotoFolderWatcher::watchedFolders() const {
    QSet<QString> folders;
    for (auto it = watchOfFolder_.begin(); it != watchOfFolder_.end(); ++it) folders.insert(it.key());
    return folders;
}

void PhotoFolderWatcher::addWatch(const QString& folder) {
    const bool instance = ensureInstance();
    const int watch = instance ? ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), kWatchMask) : -1;
    if (watch < 0) {
        // A folder that is not there (or is no folder) is no fault; a refusal is (the limits).
        const int error = errno;
        if ((!instance || (error != ENOENT && error != ENOTDIR)) && !warned_.contains(folder)) {
            warned_.insert(folder);
            qCWarning(watchLog()) << "Changes on disk are not followed in" << folder << ":" << std::strerror(error);
        }
        return;
    }
    // Another path of a folder already watched gets the same watch back.
    foldersOfWatch_[watch].insert(folder);
    watchOfFolder_.insert(folder, watch);
}

void PhotoFolderWatcher::readEvents() {
    alignas(inotify_event) std::array<char, 16384> buffer;
    for (;;) {
        const ssize_t length = ::read(fd_, buffer.data(), buffer.size());
        if (length <= 0) break;  // EAGAIN: all read
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                for (auto it = watchOfFolder_.begin(); it != watchOfFolder_.end(); ++it) pending_.insert(it.key());
                continue;
            }
            const auto spellings = foldersOfWatch_.find(event->wd);
            if (spellings == foldersOfWatch_.end()) continue;
            const bool self = event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED);
            if (self || (event->len > 0 && isPhotoEntry(event->name))) pending_.unite(*spellings);
            if (event->mask & IN_IGNORED) {
                // The folder went: its watch is gone with it, under every path.
                for (const QString& folder : *spellings) watchOfFolder_.remove(folder);
                foldersOfWatch_.erase(spellings);
            } else if (event->mask & IN_MOVE_SELF) {
                // Moved away, the watch would follow the folder under another name.
                ::inotify_rm_watch(fd_, event->wd);
            }
        }
    }
    if (!pending_.isEmpty() && !coalesce_.isActive()) coalesce_.start();
}

void PhotoFolderWatcher::flush() {
    const QSet<QString> folders = std::exchange(pending_, {});
    for (const QString& folder : folders) Q_EMIT changed(folder);
}

}  // namespace quill
