/*
 * Records which contents exist under given folders and in the Trash folders that could receive
 * them, so that two records show whether an operation lost anything. Taking one finds the trashes
 * from the folders' device numbers, walks the trees and hashes the regular files into one map by
 * path. The queries read that map alone, so they hold for the moment of the record. TrashSandbox
 * changes the process's environment and must be made before the record for its Trash to be the one
 * walked.
 */
#include "Support/FileInventory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <set>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quill::test {
namespace {

QString userTrash() {
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    return (home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : QString::fromLocal8Bit(home)) +
           QStringLiteral("/Trash");
}

dev_t deviceOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// The top folder of the mount holding `folder`.
QString mountTop(const QString& folder) {
    QString top = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Climbs while the parent is on the same device: /mnt/usb/photos stops at /mnt/usb when /mnt
    // lies on another one.
    const dev_t device = deviceOf(top);
    while (top != QLatin1String("/")) {
        const QString up = QFileInfo(top).path();
        if (deviceOf(up) != device) break;
        top = up;
    }
    return top;
}

QByteArray hashOf(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly)) hash.addData(&file);
    return hash.result().toHex();
}

void addTree(const QString& folder, std::map<QString, QByteArray>& files) {
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) files[path] = hashOf(path);
    }
}

bool isTrashPath(const QString& path) {
    return path.contains(QLatin1String("/Trash/")) || path.contains(QLatin1String("/.Trash-")) ||
           path.contains(QLatin1String("/.Trash/"));
}

}  // namespace

TrashSandbox::TrashSandbox(const QString& root) : dataHome_(root + QStringLiteral("/xdg-data")) {
    // Stays without a value when the variable was unset, so that the destructor can unset it again
    // rather than leave an empty one.
    if (const char* value = ::getenv("XDG_DATA_HOME")) previous_ = QByteArray(value);
    QDir().mkpath(dataHome_);
    ::setenv("XDG_DATA_HOME", QFile::encodeName(dataHome_).constData(), 1);
}

TrashSandbox::~TrashSandbox() {
    if (previous_)
        ::setenv("XDG_DATA_HOME", previous_->constData(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

QString TrashSandbox::trashFolder() const {
    return dataHome_ + QStringLiteral("/Trash");
}

FileInventory FileInventory::take(const QStringList& folders) {
    FileInventory inventory;
    std::set<QString> trashes{userTrash()};
    // Asks for the device of the data folder because the Trash inside it may not exist yet.
    const dev_t home = deviceOf(QFileInfo(userTrash()).path());
    for (const QString& folder : folders) {
        addTree(folder, inventory.files);
        if (deviceOf(folder) == home) continue;
        const QString top = mountTop(folder);
        const QString uid = QString::number(::getuid());
        trashes.insert(top + QStringLiteral("/.Trash-") + uid);
        trashes.insert(top + QStringLiteral("/.Trash/") + uid);
    }
    for (const QString& trash : trashes) addTree(trash, inventory.files);
    return inventory;
}

std::optional<QByteArray> FileInventory::hashAt(const QString& path) const {
    const auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
}

bool FileInventory::isTrashed(const std::optional<QByteArray>& hash) const {
    if (!hash) return false;
    for (const auto& [path, content] : files) {
        // "/files/" has 7 characters: .../Trash/files/a.jpg needs .../Trash/info/a.jpg.trashinfo.
        // A file inside a trashed folder does not match, as the .trashinfo is the folder's.
        const qsizetype at = path.lastIndexOf(QLatin1String("/files/"));
        if (content != *hash || at < 0 || !isTrashPath(path)) continue;
        const QString info = path.left(at) + QStringLiteral("/info/") + path.mid(at + 7) + QStringLiteral(".trashinfo");
        if (files.count(info)) return true;
    }
    return false;
}

QStringList FileInventory::paths() const {
    QStringList list;
    for (const auto& [path, content] : files)
        if (!isTrashPath(path)) list.append(path);
    return list;
}

QStringList lostContents(const FileInventory& before, const FileInventory& after) {
    // Compares contents, not paths: a renamed or moved file is still present, and of two equal
    // files one remaining copy counts for both.
    std::set<QByteArray> present;
    for (const auto& [path, content] : after.files) present.insert(content);
    QStringList lost;
    for (const auto& [path, content] : before.files)
        if (!present.count(content)) lost.append(path);
    return lost;
}

}  // namespace quill::test
