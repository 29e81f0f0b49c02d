#include "Platform/FreedesktopTrash.h"

#include "Platform/FileOps.h"
#include "Platform/MountTable.h"
#include "Support/FileInventory.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sched.h>
#include <unistd.h>

using namespace quill;

namespace {

// Runs in `folder` as the process's current folder while it lives.
struct ScopedCurrentFolder {
    QString previous = QDir::currentPath();
    explicit ScopedCurrentFolder(const QString& folder) { QDir::setCurrent(folder); }
    ~ScopedCurrentFolder() { QDir::setCurrent(previous); }
};

// A mount table (as /proc/self/mountinfo writes it) in which "/" is one mount and
// each of `points` (existing folders) another one on top of it, all of the device
// the points are on: bind mounts of their file system. A later point stacked on an
// earlier one hides it.
struct ScopedMountTable {
    explicit ScopedMountTable(const QStringList& points) {
        struct stat st {};
        ::stat(QFile::encodeName(points.isEmpty() ? QDir::tempPath() : points.front()).constData(), &st);
        const QByteArray device = QByteArray::number(major(st.st_dev)) + ':' + QByteArray::number(minor(st.st_dev));
        QByteArray table = "21 1 " + device + " / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
        int id = 30;
        for (const QString& point : points) {
            const QByteArray spelled = QFile::encodeName(QFileInfo(point).canonicalFilePath())
                                           .replace('\\', "\\134")
                                           .replace(' ', "\\040");
            table += QByteArray::number(id++) + " 21 " + device + " /srv " + spelled +
                     " rw,relatime shared:9 - ext4 /dev/sda1 rw\n";
        }
        MountTable::setMountInfoForTesting(table);
    }
    ~ScopedMountTable() { MountTable::setMountInfoForTesting(std::nullopt); }
};

struct ScopedMountTop : ScopedMountTable {
    explicit ScopedMountTop(const QString& top) : ScopedMountTable({top}) {}
};

QString uid() {
    return QString::number(::getuid());
}

}  // namespace

// The user's Trash cannot be made or used: the photo stays where it is, the call
// fails, and nothing lands in the current folder.
TEST(FreedesktopTrash, WithoutAUsableHomeTrashTheFileStaysAndTheCallFails) {
    enum class Broken { dataHomeIsAFile, trashIsAFile, filesIsAFile, infoIsALink, filesReadOnly };
    for (const Broken broken :
         {Broken::dataHomeIsAFile, Broken::trashIsAFile, Broken::filesIsAFile, Broken::infoIsALink, Broken::filesReadOnly}) {
        if (broken == Broken::filesReadOnly && ::geteuid() == 0) continue;  // root writes anyway
        SCOPED_TRACE(int(broken));
        test::TempDir dir;
        test::TrashSandbox sandbox(dir.path());
        const QString home = QFileInfo(sandbox.trashFolder()).path();
        const QString trash = sandbox.trashFolder();
        switch (broken) {
        case Broken::dataHomeIsAFile:
            ASSERT_TRUE(QDir(home).removeRecursively());
            ASSERT_TRUE(test::writeFile(home, "not a folder"));
            break;
        case Broken::trashIsAFile: ASSERT_TRUE(test::writeFile(trash, "not a folder")); break;
        case Broken::filesIsAFile:
            ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/info")));
            ASSERT_TRUE(test::writeFile(trash + QStringLiteral("/files"), "not a folder"));
            break;
        case Broken::infoIsALink:
            ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/files")));
            ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("elsewhere"))));
            ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("elsewhere")), trash + QStringLiteral("/info")));
            break;
        case Broken::filesReadOnly:
            ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/files")));
            ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/info")));
            ::chmod(QFile::encodeName(trash + QStringLiteral("/files")).constData(), 0500);
            ::chmod(QFile::encodeName(trash + QStringLiteral("/info")).constData(), 0500);
            break;
        }
        const QString work = dir.file(QStringLiteral("work"));
        ASSERT_TRUE(QDir().mkpath(work));
        const QString photo = dir.file(QStringLiteral("photos/a.jpg"));
        ASSERT_TRUE(test::writeFile(photo, "photo"));
        {
            ScopedCurrentFolder current(work);
            EXPECT_FALSE(FileOps::trash(photo));
        }
        EXPECT_EQ(test::readFile(photo), "photo");
        EXPECT_TRUE(QDir(work).isEmpty());
        EXPECT_TRUE(QDir(dir.file(QStringLiteral("elsewhere"))).isEmpty());
        ::chmod(QFile::encodeName(trash + QStringLiteral("/files")).constData(), 0700);
        ::chmod(QFile::encodeName(trash + QStringLiteral("/info")).constData(), 0700);
    }
}

// The home Trash: made when missing, a .trashinfo with the absolute path,
// percent-encoded, and a second file of the same name under the next free name.
TEST(FreedesktopTrash, TheHomeTrashKeepsEachFileWithItsRecord) {
    test::TempDir dir;
    test::TrashSandbox sandbox(dir.path());
    const QString first = dir.file(QStringLiteral("one/a b.jpg"));
    const QString second = dir.file(QStringLiteral("two/a b.jpg"));
    ASSERT_TRUE(test::writeFile(first, "first"));
    ASSERT_TRUE(test::writeFile(second, "second"));
    const auto a = moveToFreedesktopTrash(first);
    const auto b = moveToFreedesktopTrash(second);
    ASSERT_TRUE(a) << a.error().message.toStdString();
    ASSERT_TRUE(b) << b.error().message.toStdString();
    const QString trash = sandbox.trashFolder();
    EXPECT_EQ(*a, trash + QStringLiteral("/files/a b.jpg"));
    EXPECT_EQ(*b, trash + QStringLiteral("/files/a b.2.jpg"));
    EXPECT_EQ(test::readFile(*a), "first");
    EXPECT_EQ(test::readFile(*b), "second");
    EXPECT_FALSE(QFileInfo::exists(first));
    const QByteArray info = test::readFile(trash + QStringLiteral("/info/a b.2.jpg.trashinfo"));
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + QFile::encodeName(second).replace(" ", "%20") + "\nDeletionDate="))
        << info.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(trash).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A file on another mount goes to the Trash of that mount's top folder: the shared
// ".Trash/<uid>" when ".Trash" is a sticky folder and no link, else ".Trash-<uid>";
// the recorded path is relative to the top folder.
TEST(FreedesktopTrash, AnotherMountsFileGoesToItsTopFolderTrash) {
    enum class Shared { none, sticky, notSticky, linkToSticky };
    for (const Shared shared : {Shared::none, Shared::sticky, Shared::notSticky, Shared::linkToSticky}) {
        SCOPED_TRACE(int(shared));
        test::TempDir dir;
        test::TrashSandbox sandbox(dir.path());
        const QString top = dir.file(QStringLiteral("mount"));
        const QString photo = top + QStringLiteral("/photos/a.jpg");
        ASSERT_TRUE(test::writeFile(photo, "photo"));
        const QString sharedTrash = shared == Shared::linkToSticky ? dir.file(QStringLiteral("sticky")) : top + QStringLiteral("/.Trash");
        if (shared != Shared::none) {
            ASSERT_TRUE(QDir().mkpath(sharedTrash));
            ::chmod(QFile::encodeName(sharedTrash).constData(), shared == Shared::notSticky ? 0777 : 01777);
        }
        if (shared == Shared::linkToSticky) {
            ASSERT_TRUE(QFile::link(sharedTrash, top + QStringLiteral("/.Trash")));
        }
        const ScopedMountTop mount(top);
        const auto trashed = moveToFreedesktopTrash(photo);
        ASSERT_TRUE(trashed) << trashed.error().message.toStdString();
        const QString expected = shared == Shared::sticky ? top + QStringLiteral("/.Trash/") + uid()
                                                          : top + QStringLiteral("/.Trash-") + uid();
        EXPECT_EQ(*trashed, expected + QStringLiteral("/files/a.jpg"));
        EXPECT_EQ(test::readFile(*trashed), "photo");
        EXPECT_TRUE(test::readFile(expected + QStringLiteral("/info/a.jpg.trashinfo"))
                        .startsWith("[Trash Info]\nPath=photos/a.jpg\nDeletionDate="));
        EXPECT_FALSE(QFileInfo::exists(sandbox.trashFolder()));
        EXPECT_TRUE(QDir(dir.file(QStringLiteral("sticky"))).isEmpty());
        if (shared == Shared::none) {
            // Reached through a link to its folder: the path below the top, without the link.
            ASSERT_TRUE(test::writeFile(top + QStringLiteral("/photos/b.jpg"), "b"));
            ASSERT_TRUE(QFile::link(top + QStringLiteral("/photos"), dir.file(QStringLiteral("linked"))));
            ASSERT_TRUE(moveToFreedesktopTrash(dir.file(QStringLiteral("linked/b.jpg"))));
            EXPECT_TRUE(test::readFile(expected + QStringLiteral("/info/b.jpg.trashinfo"))
                            .startsWith("[Trash Info]\nPath=photos/b.jpg\nDeletionDate="));
        }
    }
}

// A bind mount repeats the device of the file system it shows, yet nothing can be
// renamed across it: a file on one goes to the Trash of the bind mount's own top
// folder, however deep below it the file is, with the mount point spelled with a
// space, stacked on another mount, or the home file system itself.
TEST(FreedesktopTrash, AFileOnABindMountOfTheHomeFileSystemGoesToThatMountsTrash) {
    struct Case {
        QString point;           // the bind mount, below the test folder
        QString below;           // the photo's folder below the mount point
        QStringList underneath;  // mounts made before it, which it hides
    };
    const std::vector<Case> cases = {
        {QStringLiteral("bind"), QString(), {}},
        {QStringLiteral("bind"), QStringLiteral("a/b/c"), {}},
        {QStringLiteral("deep/er/bind"), QStringLiteral("a"), {}},
        {QStringLiteral("with space"), QStringLiteral("x y"), {}},
        {QStringLiteral("stacked"), QStringLiteral("a"), {QStringLiteral("stacked/a"), QStringLiteral("stacked")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point.toStdString() + " / " + c.below.toStdString());
        test::TempDir dir;
        test::TrashSandbox sandbox(dir.path());
        const QString top = dir.file(c.point);
        const QString photo = QDir::cleanPath(top + QLatin1Char('/') + c.below + QStringLiteral("/a.jpg"));
        ASSERT_TRUE(test::writeFile(photo, "photo"));
        QStringList points;
        for (const QString& under : c.underneath) points << dir.file(under);
        points << top;
        const ScopedMountTable table(points);
        const auto trashed = moveToFreedesktopTrash(photo);
        ASSERT_TRUE(trashed) << trashed.error().message.toStdString();
        const QString expected = top + QStringLiteral("/.Trash-") + uid();
        EXPECT_EQ(*trashed, expected + QStringLiteral("/files/a.jpg"));
        EXPECT_EQ(test::readFile(*trashed), "photo");
        const QByteArray relative = QFile::encodeName(c.below.isEmpty() ? QStringLiteral("a.jpg") : c.below + QStringLiteral("/a.jpg")).toPercentEncoding("/");
        EXPECT_TRUE(test::readFile(expected + QStringLiteral("/info/a.jpg.trashinfo"))
                        .startsWith("[Trash Info]\nPath=" + relative + "\nDeletionDate="));
        EXPECT_FALSE(QFileInfo::exists(sandbox.trashFolder() + QStringLiteral("/files/a.jpg")));
    }
}

// The mount table may not tell a mount apart (a file system with devices of its
// own): when the move into the home Trash fails as across file systems, the file
// goes to the Trash of its own mount's top folder and nothing is left behind.
TEST(FreedesktopTrash, AMoveIntoTheHomeTrashThatFailsAcrossFileSystemsUsesTheMountsTrash) {
    test::TempDir dir;
    const QString top = dir.file(QStringLiteral("mount"));
    ASSERT_TRUE(QDir().mkpath(top));
    test::TrashSandbox sandbox(top);  // the user's data folder on that mount
    const QString photo = top + QStringLiteral("/photos/a.jpg");
    ASSERT_TRUE(test::writeFile(photo, "photo"));
    const ScopedMountTable table({top});
    const QString home = sandbox.trashFolder();
    setTrashRenameFaultForTesting([home](const QString& trash) { return trash == home ? EXDEV : 0; });
    const auto trashed = moveToFreedesktopTrash(photo);
    setTrashRenameFaultForTesting(nullptr);
    ASSERT_TRUE(trashed) << trashed.error().message.toStdString();
    EXPECT_EQ(*trashed, top + QStringLiteral("/.Trash-") + uid() + QStringLiteral("/files/a.jpg"));
    EXPECT_EQ(test::readFile(*trashed), "photo");
    EXPECT_TRUE(QDir(home + QStringLiteral("/info")).isEmpty());
    EXPECT_TRUE(QDir(home + QStringLiteral("/files")).isEmpty());
}

namespace {

// In a mount namespace of its own: bind-mounts args[0] on args[1] and trashes
// args[2] (below args[1]) with args[3] as the user's data folder. Exit 0 when it
// went to the bind mount's Trash, 77 when mounting is not permitted here.
const test::Helper bindMountTrasher("bind-mount-trash", [](const QStringList& args) {
    if (args.size() != 4) return 2;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(QFile::encodeName(args[0]).constData(), QFile::encodeName(args[1]).constData(), nullptr, MS_BIND,
                nullptr) != 0)
        return 77;
    ::setenv("XDG_DATA_HOME", QFile::encodeName(args[3]).constData(), 1);
    const auto trashed = moveToFreedesktopTrash(args[2]);
    if (!trashed) return 3;
    return *trashed == args[1] + QStringLiteral("/.Trash-") + uid() + QStringLiteral("/files/a.jpg") ? 0 : 4;
});

}  // namespace

// The same with a real bind mount where the test may make one (skipped elsewhere).
TEST(FreedesktopTrash, ARealBindMountHasItsOwnTrash) {
    test::TempDir dir;
    const QString shown = dir.file(QStringLiteral("home-fs/photos"));
    const QString point = dir.file(QStringLiteral("bind"));
    ASSERT_TRUE(test::writeFile(shown + QStringLiteral("/a.jpg"), "photo"));
    ASSERT_TRUE(QDir().mkpath(point));
    const QString data = dir.file(QStringLiteral("home-fs/xdg-data"));
    const auto codes = test::runHelpers(QStringLiteral("bind-mount-trash"),
                                        {{shown, point, point + QStringLiteral("/a.jpg"), data}});
    ASSERT_EQ(codes.size(), 1u);
    if (codes[0] == 77) GTEST_SKIP() << "bind mounts are not permitted here";
    EXPECT_EQ(codes[0], 0);
    EXPECT_FALSE(QFileInfo::exists(shown + QStringLiteral("/a.jpg")));
    EXPECT_EQ(test::readFile(shown + QStringLiteral("/.Trash-") + uid() + QStringLiteral("/files/a.jpg")), "photo");
}

// A kill between writing a .trashinfo and moving its file leaves the record alone.
// The next trash into that Trash removes such orphans, and only those: a record
// whose file is there in any form, one younger than a minute (another trash may be
// between its steps), a link or a folder in "info", and every file in "files" stay.
TEST(FreedesktopTrash, TheNextTrashRemovesRecordsLeftWithoutTheirFile) {
    for (const bool mountTrash : {false, true}) {
        SCOPED_TRACE(mountTrash ? "a mount's Trash" : "the home Trash");
        test::TempDir dir;
        test::TrashSandbox sandbox(dir.path());
        const QString top = dir.file(QStringLiteral("mount"));
        const QString photo = (mountTrash ? top : dir.path()) + QStringLiteral("/photos/a.jpg");
        ASSERT_TRUE(test::writeFile(photo, "photo"));
        std::optional<ScopedMountTop> mount;
        if (mountTrash) mount.emplace(top);
        const QString trash = mountTrash ? top + QStringLiteral("/.Trash-") + uid() : sandbox.trashFolder();
        const QString info = trash + QStringLiteral("/info/");
        const QString files = trash + QStringLiteral("/files/");
        ASSERT_TRUE(QDir().mkpath(info));
        ASSERT_TRUE(QDir().mkpath(files));
        const auto record = [&](const QString& name, qint64 ageSeconds) {
            const QString path = info + name + QStringLiteral(".trashinfo");
            EXPECT_TRUE(test::writeFile(path, "[Trash Info]\nPath=/x\nDeletionDate=2020-01-01T00:00:00\n"));
            const timespec when[2] = {{std::time(nullptr) - ageSeconds, 0}, {std::time(nullptr) - ageSeconds, 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), when, 0), 0);
        };
        const QStringList orphans = {QStringLiteral("a.jpg"), QStringLiteral("b c.2.jpg"), QStringLiteral("d"),
                                     QStringLiteral(".hidden.tif")};
        for (const QString& name : orphans) record(name, 3600);
        record(QStringLiteral("young.jpg"), 0);
        for (const QString& kept : {QStringLiteral("file.jpg"), QStringLiteral("folder"), QStringLiteral("link.jpg")}) {
            record(kept, 3600);
        }
        ASSERT_TRUE(test::writeFile(files + QStringLiteral("file.jpg"), "a user's trashed photo"));
        ASSERT_TRUE(QDir().mkpath(files + QStringLiteral("folder")));
        ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("nowhere")), files + QStringLiteral("link.jpg")));
        ASSERT_TRUE(test::writeFile(files + QStringLiteral("no-record.jpg"), "a file without its record"));
        ASSERT_TRUE(test::writeFile(dir.file(QStringLiteral("elsewhere.txt")), "not the Trash's"));
        ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("elsewhere.txt")), info + QStringLiteral("linked.trashinfo")));
        ASSERT_TRUE(QDir().mkpath(info + QStringLiteral("made.trashinfo")));

        const auto trashed = moveToFreedesktopTrash(photo);
        ASSERT_TRUE(trashed) << trashed.error().message.toStdString();
        QStringList left = QDir(info).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        left.sort();
        EXPECT_EQ(left.join(QLatin1Char(' ')).toStdString(),
                  "a.jpg.trashinfo file.jpg.trashinfo folder.trashinfo link.jpg.trashinfo linked.trashinfo "
                  "made.trashinfo young.jpg.trashinfo");
        EXPECT_EQ(test::readFile(files + QStringLiteral("file.jpg")), "a user's trashed photo");
        EXPECT_EQ(test::readFile(files + QStringLiteral("no-record.jpg")), "a file without its record");
        EXPECT_EQ(test::readFile(files + QStringLiteral("a.jpg")), "photo");  // the new file took the free name
        EXPECT_EQ(test::readFile(dir.file(QStringLiteral("elsewhere.txt"))), "not the Trash's");
    }
}

// Another process's clean-up may take a record for an orphan while its file is
// being moved (a trash stalled for over a minute): the record is written again, so
// no file lies in the Trash without one.
TEST(FreedesktopTrash, ARecordRemovedWhileItsFileMovesIsWrittenAgain) {
    test::TempDir dir;
    test::TrashSandbox sandbox(dir.path());
    const QString photo = dir.file(QStringLiteral("photos/a.jpg"));
    ASSERT_TRUE(test::writeFile(photo, "photo"));
    const QString info = sandbox.trashFolder() + QStringLiteral("/info/a.jpg.trashinfo");
    setTrashRenameFaultForTesting([info](const QString&) {
        QFile::remove(info);
        return 0;
    });
    const auto trashed = moveToFreedesktopTrash(photo);
    setTrashRenameFaultForTesting(nullptr);
    ASSERT_TRUE(trashed) << trashed.error().message.toStdString();
    EXPECT_EQ(*trashed, sandbox.trashFolder() + QStringLiteral("/files/a.jpg"));
    EXPECT_TRUE(test::readFile(info).startsWith("[Trash Info]\nPath=" + QFile::encodeName(photo) + "\nDeletionDate="));
}
