#include "Platform/FreedesktopTrash.h"

#include "Platform/FileOps.h"
#include "Support/FileInventory.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quill;

namespace {

// Runs in `folder` as the process's current folder while it lives.
struct ScopedCurrentFolder {
    QString previous = QDir::currentPath();
    explicit ScopedCurrentFolder(const QString& folder) { QDir::setCurrent(folder); }
    ~ScopedCurrentFolder() { QDir::setCurrent(previous); }
};

struct ScopedMountTop {
    explicit ScopedMountTop(const QString& top) {
        setTrashMountTopForTesting([top](const QString&) { return std::optional<QString>(top); });
    }
    ~ScopedMountTop() { setTrashMountTopForTesting(nullptr); }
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
