#include "Library/FileOperationJournal.h"

#include "Library/CompanionFiles.h"
#include "Library/InterruptedFileOperations.h"
#include "Library/PhotoTransfer.h"
#include "Platform/AppInfo.h"
#include "Platform/AppPaths.h"
#include "Platform/MountTable.h"
#include "Support/FileInventory.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace quill;

namespace {

// Leaves the record of a transfer from `from` to `to` cut short after the photo
// arrived (its companions still at the source).
void interruptedTransfer(const QString& from, const QString& to) {
    EXPECT_TRUE(test::writeFile(from, "photo " + from.toUtf8()));
    EXPECT_TRUE(test::writeFile(companionLocations(from)[0].path, "edits of " + from.toUtf8()));
    QDir().mkpath(QFileInfo(to).path());
    setTransferInterruptionForTesting([](const QString&) { return false; });
    EXPECT_FALSE(transferPhoto(from, to, false));
    setTransferInterruptionForTesting(nullptr);
}

QString productFolder() {
    return AppPaths::applicationSupport() + QLatin1Char('/') + AppInfo::folderName();
}

// Every name of every record, whichever layout holds it.
QStringList recordNames() {
    QStringList names;
    for (QDirIterator it(productFolder(), {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/FileOperations"))) names.append(path);
    }
    return names;
}

// Records in the layout of before, all in one folder.
void writeSharedRecord(const QString& name, const QJsonObject& record) {
    EXPECT_TRUE(
        test::writeFile(productFolder() + QStringLiteral("/FileOperations/") + name, QJsonDocument(record).toJson()));
}

// The names of the files opened below the watched folders while it lives.
class OpenWatch {
public:
    explicit OpenWatch(const QString& root) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watch(root);
        for (QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
             it.hasNext();)
            watch(it.next());
    }
    ~OpenWatch() { ::close(fd_); }
    std::set<QString> opened() {
        std::set<QString> names;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && !(event->mask & IN_ISDIR))
                    names.insert(folders_.at(event->wd) + QLatin1Char('/') + QFile::decodeName(event->name));
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    void watch(const QString& folder) {
        const int wd = ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN);
        EXPECT_GE(wd, 0) << folder.toStdString();
        folders_[wd] = folder;
    }
    int fd_;
    std::map<int, QString> folders_;
};

}  // namespace

// However many records other folders have (cut-short transfers between them, in
// either layout), a listing opens only the records of its own folder, and still
// finishes what they describe.
TEST(FileOperationJournal, AListingReadsOnlyTheRecordsOfItsFolder) {
    for (const int foreign : {1, 7, 40}) {
        SCOPED_TRACE(foreign);
        test::IsolatedEnvironment env;
        test::TempDir dir;
        test::TrashSandbox sandbox(dir.path());
        for (int i = 0; i < foreign; ++i) {
            const QString a = dir.file(QStringLiteral("f%1/a.jpg").arg(i));
            const QString b = dir.file(QStringLiteral("g%1/a.jpg").arg(i % 3));
            if (i % 2 == 0) {
                interruptedTransfer(a, b.chopped(5) + QStringLiteral("b%1.jpg").arg(i));
            } else {
                QDir().mkpath(QFileInfo(a).path());
                writeSharedRecord(
                    QStringLiteral("shared-%1.json").arg(i),
                    {{QStringLiteral("from"), a}, {QStringLiteral("to"), b}, {QStringLiteral("copy"), false}});
            }
        }
        const QString listed = dir.file(QStringLiteral("listed"));
        interruptedTransfer(listed + QStringLiteral("/p.jpg"), dir.file(QStringLiteral("elsewhere/p.jpg")));
        repairInterruptedFileOperations(
            dir.file(QStringLiteral("unrelated")));  // the earlier layout is sorted out once
        ASSERT_TRUE(QDir().mkpath(productFolder() + QStringLiteral("/FileOperationsByFolder")));
        const int before = int(recordNames().size());

        OpenWatch watch(productFolder());
        repairInterruptedFileOperations(listed);
        const std::set<QString> opened = watch.opened();
        QStringList records;
        for (const QString& path : opened)
            if (path.endsWith(QLatin1String(".json"))) records.append(path);
        EXPECT_EQ(records.size(), 1) << records.join(QLatin1Char(' ')).toStdString();  // the listed folder's own record
        EXPECT_EQ(test::readFile(companionLocations(dir.file(QStringLiteral("elsewhere/p.jpg")))[0].path),
                  "edits of " + (listed + QStringLiteral("/p.jpg")).toUtf8());
        // Every name of the finished record went: by path and by identity, in each of its two folders.
        EXPECT_EQ(int(recordNames().size()), before - 4);
    }
}

namespace {

// A mount table in which "/" and `point` are mounts of the device `on` is on.
QByteArray mountTableWith(const QString& on, const QString& point) {
    struct stat st {};
    ::stat(QFile::encodeName(on).constData(), &st);
    const QByteArray device = QByteArray::number(major(st.st_dev)) + ':' + QByteArray::number(minor(st.st_dev));
    QByteArray table = "21 1 " + device + " / / rw - ext4 /dev/sda1 rw\n";
    if (!point.isEmpty()) table += "40 21 " + device + " / " + QFile::encodeName(point) + " rw - ext4 /dev/sdb1 rw\n";
    return table;
}

void age(const QStringList& paths, qint64 days) {
    const timespec when[2] = {{std::time(nullptr) - days * 24 * 3600, 0}, {std::time(nullptr) - days * 24 * 3600, 0}};
    for (const QString& path : paths) EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), when, 0), 0);
}

}  // namespace

// Records no repair will meet are dropped: the name a record has for a folder
// that is gone (while the mount it was on is there), and records older than the
// repair can use (90 days). A folder on a volume that is away, a younger record, a
// record in use and the name for a folder that is still there stay.
TEST(FileOperationJournal, RecordsOfGoneFoldersAndTooOldOnesAreDropped) {
    enum class Since {
        nothing,
        sourceGone,
        bothGone,
        aged89,
        aged91,
        agedInUse,
        volumeAway,
        volumeFolderGone,
        sharedAged
    };
    struct Case {
        Since since;
        int foldersLeft;  // whose names of the record stay
    };
    for (const Case c : {Case{Since::nothing, 2}, Case{Since::sourceGone, 1}, Case{Since::bothGone, 0},
                         Case{Since::aged89, 2}, Case{Since::aged91, 0}, Case{Since::agedInUse, 2},
                         Case{Since::volumeAway, 2}, Case{Since::volumeFolderGone, 1}, Case{Since::sharedAged, 0}}) {
        SCOPED_TRACE(int(c.since));
        test::IsolatedEnvironment env;
        test::TempDir dir;
        test::TrashSandbox sandbox(dir.path());
        const bool onVolume = c.since == Since::volumeAway || c.since == Since::volumeFolderGone;
        const QString volume = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/volume");
        ASSERT_TRUE(QDir().mkpath(volume));
        MountTable::setMountInfoForTesting(mountTableWith(volume, onVolume ? volume : QString()));
        const QString from = (onVolume ? volume : dir.path()) + QStringLiteral("/from/a.jpg");
        const QString to = dir.file(QStringLiteral("to/a.jpg"));
        if (c.since == Since::sharedAged) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(from).path()));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()));
            writeSharedRecord(
                QStringLiteral("old.json"),
                {{QStringLiteral("from"), from}, {QStringLiteral("to"), to}, {QStringLiteral("copy"), false}});
            age(recordNames(), 200);
            repairInterruptedFileOperations(dir.file(QStringLiteral("unrelated")));  // sorted out, kept its age
        } else {
            interruptedTransfer(from, to);
        }
        // A name by path and one by identity in each folder's records; the earlier
        // layout's records are sorted out by path alone.
        const int namesPerFolder = c.since == Since::sharedAged ? 1 : 2;
        ASSERT_EQ(recordNames().size(), 2 * namesPerFolder);
        UniqueFd lock;
        switch (c.since) {
            case Since::sourceGone:
            case Since::volumeFolderGone:
                ASSERT_TRUE(QDir(QFileInfo(from).path()).removeRecursively());
                break;
            case Since::bothGone:
                ASSERT_TRUE(QDir(QFileInfo(from).path()).removeRecursively());
                ASSERT_TRUE(QDir(QFileInfo(to).path()).removeRecursively());
                break;
            case Since::aged89:
                age(recordNames(), 89);
                break;
            case Since::aged91:
                age(recordNames(), 91);
                break;
            case Since::agedInUse:
                age(recordNames(), 91);
                lock = UniqueFd(::open(QFile::encodeName(recordNames()[0]).constData(), O_RDONLY | O_CLOEXEC));
                ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
                break;
            case Since::volumeAway:
                // Unmounted: the folder is not there, and neither is the mount.
                ASSERT_TRUE(QDir(QFileInfo(from).path()).removeRecursively());
                MountTable::setMountInfoForTesting(mountTableWith(volume, QString()));
                break;
            case Since::nothing:
            case Since::sharedAged:
                break;
        }
        pruneInterruptedRecords();
        MountTable::setMountInfoForTesting(std::nullopt);
        EXPECT_EQ(int(recordNames().size()), c.foldersLeft * namesPerFolder)
            << recordNames().join(QLatin1Char(' ')).toStdString();
        lock.reset();
        if (c.foldersLeft > 0 && QFileInfo::exists(to)) {
            // What is left still finishes the transfer at the next listing of its target.
            repairInterruptedFileOperations(QFileInfo(to).path());
            EXPECT_TRUE(recordNames().isEmpty());
        }
        if (c.foldersLeft == 0) {
            EXPECT_TRUE(QDir(productFolder() + QStringLiteral("/FileOperationsByFolder")).isEmpty());
        }
    }
}
